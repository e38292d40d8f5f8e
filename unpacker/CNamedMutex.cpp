/*
 * Creates the mutex and keeps the error code of that call, from which AlreadyExists answers.
 */
#include "CNamedMutex.h"

#include <cwchar>

CNamedMutex::CNamedMutex(const wchar_t* name) { Create(name); }

void CNamedMutex::Create(const wchar_t* name) {
    m_hMutex.Reset();
    m_bUnnamed = name == nullptr;
    m_szName[0] = L'\0';
    if (name) {
        wcsncpy(m_szName, name, MAX_PATH);
        m_szName[MAX_PATH] = L'\0';
    }
    HANDLE mutex = CreateMutexW(nullptr, FALSE, m_bUnnamed ? nullptr : m_szName);
    // Read at once: a successful creation also reports an existing mutex only through this code.
    m_dwLastError = GetLastError();
    m_hMutex.Reset(mutex);
}
