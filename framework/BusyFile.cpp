#include "BusyFile.h"

#include <mutex>
#include <set>
#include <string>

namespace {
// What an open reports while another handle's sharing refuses it.
bool HeldElsewhere(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

// Files whose holder outstayed the whole wait and has not let anyone in since.
class Outstayed {
public:
    bool Has(const std::wstring& path) {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_paths.count(path) != 0;
    }
    void Note(const std::wstring& path, bool outstayed) {
        std::lock_guard<std::mutex> lock(m_lock);
        if (outstayed)
            m_paths.insert(path);
        else
            m_paths.erase(path);
    }

private:
    std::mutex m_lock;
    std::set<std::wstring> m_paths;
};

Outstayed& Holders() {
    static Outstayed holders;
    return holders;
}
}  // namespace

WinHandle OpenFileWhenFree(const wchar_t* path, DWORD access, DWORD share) {
    const std::wstring name = path;
    const DWORD wait = Holders().Has(name) ? kBusyFileShortWait : kBusyFileWait;
    const ULONGLONG started = GetTickCount64();
    for (;;) {
        WinHandle file(CreateFileW(path, access, share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file) {
            Holders().Note(name, false);
            return file;
        }
        const DWORD error = GetLastError();
        if (!HeldElsewhere(error)) return file;
        if (GetTickCount64() - started >= wait) {
            Holders().Note(name, true);
            SetLastError(error);
            return file;
        }
        // A reader in a loop lets go only between its reads: look again soon.
        Sleep(1);
    }
}
