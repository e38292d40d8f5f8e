#include "CNamedMutex.h"
#include "CUnPackFileApp.h"

// Before every other initialiser of the program: nothing may load a library
// from the package's folder first.
__attribute__((constructor(101))) static void FirstAct() { CUnPackFileApp::LimitLibrarySearch(); }

// The guard exists before the application object starts, for the whole process.
static CNamedMutex g_installationGuard(CNamedMutex::kInstallationMutex);
static CUnPackFileApp g_app(g_installationGuard);
