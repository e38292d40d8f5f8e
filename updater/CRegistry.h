#pragma once
#include <windows.h>

#include <optional>
#include <string>

// Settings reads with fixed defaults. Every key is opened in the 32-bit view,
// the one the shipping (32-bit) updater sees.
class CRegistry {
public:
    // A reader of root\path, or nothing when that key cannot be opened: there
    // is then no object to read from, so no read can fall back to the root of
    // the hive. An empty path asks for the root itself. *status, when given,
    // gets the open's result. Readers of the updater use HKEY_LOCAL_MACHINE;
    // HKEY_CURRENT_USER is the impersonated user's hive.
    static std::optional<CRegistry> Open(HKEY root, const std::wstring& path, LONG* status = nullptr);

    virtual ~CRegistry() = default;
    CRegistry(CRegistry&&) = default;
    CRegistry& operator=(CRegistry&&) = default;
    CRegistry(const CRegistry&) = delete;
    CRegistry& operator=(const CRegistry&) = delete;

    HKEY GetRoot() const { return m_hRoot; }
    const std::wstring& GetKeyPath() const { return m_strKeyPath; }
    LONG GetLastStatus() const { return m_lStatus; }

    // Only REG_SZ / REG_EXPAND_SZ of at most kMaxString characters count.
    std::wstring ReadString(const std::wstring& name, const std::wstring& defaultValue,
                            const std::wstring& subPath = std::wstring());
    DWORD GetValueType(const std::wstring& name, const std::wstring& subPath = std::wstring());
    int GetSubKeyCount();
    bool EnumSubKey(int index, std::wstring& name);
    DWORD GetRetryWait();
    DWORD GetEnableAutoUpgrade();

    static constexpr size_t kMaxString = 1023;
    // What GetRetryWait and GetEnableAutoUpgrade give for a missing value.
    static constexpr DWORD kDefaultRetryWait = 10000;
    static constexpr DWORD kDefaultEnableAutoUpgrade = 1;

private:
    CRegistry(HKEY root, std::wstring path) : m_hRoot(root), m_strKeyPath(std::move(path)) {}
    class ResolvedRoot;
    std::wstring KeyOf(const std::wstring& subPath) const;
    DWORD ReadDword(const wchar_t* name, DWORD defaultValue);

    LONG m_lStatus = ERROR_SUCCESS;
    HKEY m_hRoot;
    std::wstring m_strKeyPath;
};
