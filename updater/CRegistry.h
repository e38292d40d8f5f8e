#pragma once
#include <windows.h>

#include <string>

// Settings reads with fixed defaults. Every key is opened in the 32-bit view,
// the one the shipping (32-bit) updater sees.
class CRegistry {
public:
    CRegistry() = default;
    virtual ~CRegistry() = default;
    CRegistry(const CRegistry&) = delete;
    CRegistry& operator=(const CRegistry&) = delete;

    // Readers of the updater use HKEY_LOCAL_MACHINE; a new object has HKEY_CURRENT_USER.
    void SetRoot(HKEY root) { m_hRoot = root; }
    HKEY GetRoot() const { return m_hRoot; }
    const std::wstring& GetKeyPath() const { return m_strKeyPath; }
    LONG GetLastStatus() const { return m_lStatus; }

    bool Open(const std::wstring& path);
    // Only REG_SZ / REG_EXPAND_SZ of at most kMaxString characters count.
    std::wstring ReadString(const std::wstring& name, const std::wstring& defaultValue,
                            const std::wstring& subPath = std::wstring());
    DWORD GetValueType(const std::wstring& name, const std::wstring& subPath = std::wstring());
    int GetSubKeyCount();
    bool EnumSubKey(int index, std::wstring& name);
    DWORD GetRetryWait();
    DWORD GetEnableAutoUpgrade();

    static constexpr size_t kMaxString = 1023;

private:
    class ResolvedRoot;
    std::wstring KeyOf(const std::wstring& subPath) const;
    DWORD ReadDword(const wchar_t* name, DWORD defaultValue);

    LONG m_lStatus = ERROR_SUCCESS;
    HKEY m_hRoot = HKEY_CURRENT_USER;
    std::wstring m_strKeyPath;
};
