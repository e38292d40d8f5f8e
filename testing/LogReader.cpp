// Someone reading a log while a program writes it.
//   LogReader loop PATH NAME   opens, reads and closes PATH over and over,
//                              a moment apart as a reader polling it does,
//                              until the event NAME-stop is set; NAME-held
//                              set after the first read, the auto-reset
//                              NAME-read after each; the exit code is the
//                              number of whole reads
//   LogReader hold PATH NAME   opens PATH, sets NAME-held, and keeps the file
//                              open until NAME-stop is set
// Each open shares reading only, as an editor would: no writer gets in while
// the file is open.
#include <windows.h>

#include <string>

namespace {
HANDLE OpenForReading(const wchar_t* path) {
    return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) return -1;
    const std::wstring mode = argv[1], name = argv[3];
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, (name + L"-stop").c_str());
    if (!stop) return -2;
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, (name + L"-held").c_str());
    if (!held) return -2;
    if (mode == L"hold") {
        HANDLE file = OpenForReading(argv[2]);
        if (file == INVALID_HANDLE_VALUE) return -3;
        SetEvent(held);
        WaitForSingleObject(stop, INFINITE);
        CloseHandle(file);
        return 0;
    }
    if (mode != L"loop") return -1;
    HANDLE wholeRead = CreateEventW(nullptr, FALSE, FALSE, (name + L"-read").c_str());
    if (!wholeRead) return -2;
    int reads = 0;
    char buffer[65536];
    while (WaitForSingleObject(stop, 0) == WAIT_TIMEOUT) {
        HANDLE file = OpenForReading(argv[2]);
        if (file == INVALID_HANDLE_VALUE) continue;
        DWORD read = 0;
        while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) {
        }
        CloseHandle(file);
        if (++reads == 1) SetEvent(held);
        SetEvent(wholeRead);
        // Without a moment between its reads it would hold the file nearly
        // all the time, and no bounded wait of the writer would be enough.
        Sleep(1);
    }
    return reads;
}
