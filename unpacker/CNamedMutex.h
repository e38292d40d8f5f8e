#pragma once
#include <windows.h>

#include "WinHandle.h"

// Single-instance guard: a named mutex held for the life of the process.
class CNamedMutex {
public:
    static constexpr const wchar_t* kInstallationMutex = L"Global\\{47B9233E-7E50-46F2-B442-6A53F0D0F508}";

    explicit CNamedMutex(const wchar_t* name = nullptr);
    CNamedMutex(const CNamedMutex&) = delete;
    CNamedMutex& operator=(const CNamedMutex&) = delete;

    void Create(const wchar_t* name);
    // Another holder exists, or one that this process may not open.
    bool AlreadyExists() const { return m_dwLastError == ERROR_ALREADY_EXISTS || m_dwLastError == ERROR_ACCESS_DENIED; }
    DWORD GetCreateError() const { return m_dwLastError; }

private:
    DWORD m_dwLastError = 0;
    WinHandle m_hMutex;
    bool m_bUnnamed = true;
    wchar_t m_szName[MAX_PATH + 1] = L"";
};
