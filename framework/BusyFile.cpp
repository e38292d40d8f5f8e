#include "BusyFile.h"

#include <mutex>
#include <set>
#include <string>

namespace {
// What an open reports while another handle's sharing refuses it.
bool HeldElsewhere(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

// Files whose holder outstayed the whole wait and has let no one in since.
std::mutex& OutstayedLock() {
    static std::mutex lock;
    return lock;
}
std::set<std::wstring>& Outstayed() {  // under OutstayedLock
    static std::set<std::wstring> paths;
    return paths;
}
bool HolderOutstayed(const std::wstring& path) {
    std::lock_guard<std::mutex> lock(OutstayedLock());
    return Outstayed().count(path) != 0;
}
void NoteHolder(const std::wstring& path, bool outstayed) {
    std::lock_guard<std::mutex> lock(OutstayedLock());
    if (outstayed)
        Outstayed().insert(path);
    else
        Outstayed().erase(path);
}
}  // namespace

WinHandle OpenFileWhenFree(const wchar_t* path, DWORD access, DWORD share, DWORD flags) {
    const std::wstring name = path;
    const DWORD wait = HolderOutstayed(name) ? kBusyFileShortWait : kBusyFileWait;
    const ULONGLONG started = GetTickCount64();
    for (;;) {
        WinHandle file(CreateFileW(path, access, share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | flags, nullptr));
        if (file) {
            NoteHolder(name, false);
            return file;
        }
        const DWORD error = GetLastError();
        if (!HeldElsewhere(error)) return file;
        if (GetTickCount64() - started >= wait) {
            NoteHolder(name, true);
            SetLastError(error);
            return file;
        }
        // A reader in a loop lets go only between its reads: look again soon.
        Sleep(1);
    }
}
