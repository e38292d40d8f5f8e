#include "BusyFile.h"

namespace {
// What an open reports while another handle's sharing refuses it.
bool HeldElsewhere(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }
}  // namespace

WinHandle OpenFileWhenFree(const wchar_t* path, DWORD access, DWORD share, DWORD wait) {
    const ULONGLONG started = GetTickCount64();
    for (;;) {
        WinHandle file(CreateFileW(path, access, share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file) return file;
        const DWORD error = GetLastError();
        if (!HeldElsewhere(error) || GetTickCount64() - started >= wait) {
            SetLastError(error);
            return file;
        }
        // A reader in a loop lets go only between its reads: look again soon.
        Sleep(1);
    }
}
