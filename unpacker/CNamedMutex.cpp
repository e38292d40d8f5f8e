#include "CNamedMutex.h"

#include <cwchar>

CNamedMutex::CNamedMutex(const wchar_t* name) { Create(name); }

CNamedMutex::~CNamedMutex() { Close(); }

void CNamedMutex::Close() {
    if (m_hMutex) CloseHandle(m_hMutex);
    m_hMutex = nullptr;
}

void CNamedMutex::Create(const wchar_t* name) {
    Close();
    m_bUnnamed = name == nullptr;
    m_szName[0] = L'\0';
    if (name) {
        wcsncpy(m_szName, name, MAX_PATH);
        m_szName[MAX_PATH] = L'\0';
    }
    m_hMutex = CreateMutexW(nullptr, FALSE, m_bUnnamed ? nullptr : m_szName);
    m_dwLastError = GetLastError();
}
