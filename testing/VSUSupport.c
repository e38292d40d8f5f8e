/* A helper library of the updater service's client, installed only beside
   it in the service's folder, as vendors ship theirs. */
__declspec(dllexport) int VSUSupportReady(void) { return 1; }
