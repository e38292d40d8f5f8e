/*
 * Reads settings from the registry without keeping a key open between calls: an object holds a
 * root, a path and a last status, and a read resolves the root and opens the key afresh. A key
 * that vanishes after Open therefore shows up as a failed read, answered with the default, 0, -1
 * or false. GetValueType and ReadString record their result in m_lStatus; the other reads leave it
 * alone.
 */
#include "CRegistry.h"

#include "CImpersonateUser.h"
#include "WinHandle.h"

namespace {
// Part of every open here. On 64-bit Windows HKEY_LOCAL_MACHINE\SOFTWARE then leads to
// WOW6432Node, so an open without it could read a different key in a 64-bit build.
constexpr REGSAM kView = KEY_WOW64_32KEY;
}  // namespace

// The root an operation works below: the impersonated user's own hive for
// HKEY_CURRENT_USER (the updater may run as another account), else the
// predefined root as it is.
class CRegistry::ResolvedRoot {
public:
    // The impersonation object lives only until the constructor returns, while the hive's handle
    // stays in m_owned. Get() merely lends that handle, so this object must outlive the opens that
    // use it.
    explicit ResolvedRoot(HKEY root) : m_root(root) {
        if (root != HKEY_CURRENT_USER) return;
        CImpersonateUser user;
        if (RegOpenCurrentUser(KEY_ALL_ACCESS, m_owned.Out()) == ERROR_SUCCESS) m_root = m_owned.Get();
    }
    ResolvedRoot(const ResolvedRoot&) = delete;
    ResolvedRoot& operator=(const ResolvedRoot&) = delete;
    HKEY Get() const { return m_root; }

private:
    HKEY m_root;
    RegistryKey m_owned;
};

std::wstring CRegistry::KeyOf(const std::wstring& subPath) const {
    if (subPath.empty()) return m_strKeyPath;
    return m_strKeyPath + L"\\" + subPath;
}

std::optional<CRegistry> CRegistry::Open(HKEY root, const std::wstring& path, LONG* status) {
    LONG result = ERROR_SUCCESS;
    // The open is only a probe, and its key goes out of scope with this block. An empty path skips
    // it: result stays ERROR_SUCCESS and a reader is returned.
    if (!path.empty()) {
        ResolvedRoot resolved(root);
        RegistryKey key;
        result = RegOpenKeyExW(resolved.Get(), path.c_str(), 0, KEY_READ | kView, key.Out());
    }
    if (status) *status = result;
    if (result != ERROR_SUCCESS) return std::nullopt;
    return CRegistry(root, path);
}

// A failure gives 0, which is also the number of REG_NONE; m_lStatus tells the two apart.
DWORD CRegistry::GetValueType(const std::wstring& name, const std::wstring& subPath) {
    ResolvedRoot root(m_hRoot);
    RegistryKey key;
    m_lStatus = RegOpenKeyExW(root.Get(), KeyOf(subPath).c_str(), 0, KEY_QUERY_VALUE | kView, key.Out());
    if (m_lStatus != ERROR_SUCCESS) return 0;
    DWORD type = 0;
    m_lStatus = RegQueryValueExW(key.Get(), name.c_str(), nullptr, &type, nullptr, nullptr);
    return m_lStatus == ERROR_SUCCESS ? type : 0;
}

std::wstring CRegistry::ReadString(const std::wstring& name, const std::wstring& defaultValue,
                                   const std::wstring& subPath) {
    DWORD type = GetValueType(name, subPath);
    // After a type mismatch m_lStatus is still ERROR_SUCCESS, so the status alone does not show
    // that the default was used. REG_EXPAND_SZ text is returned with its %NAME% parts unexpanded.
    if (type != REG_SZ && type != REG_EXPAND_SZ) return defaultValue;

    ResolvedRoot root(m_hRoot);
    RegistryKey key;
    m_lStatus = RegOpenKeyExW(root.Get(), KeyOf(subPath).c_str(), 0, KEY_READ | kView, key.Out());
    if (m_lStatus != ERROR_SUCCESS) return defaultValue;
    wchar_t buffer[kMaxString + 1] = L"";
    DWORD bytes = sizeof buffer;
    m_lStatus = RegQueryValueExW(key.Get(), name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &bytes);
    if (m_lStatus != ERROR_SUCCESS) return defaultValue;
    // The stored size counts a terminator if there is one: "abc" with its terminator is 8 bytes,
    // length 4, trimmed to 3. Unterminated text of 1024 characters fills all 2048 bytes, keeps
    // length 1024 and is refused below.
    size_t length = bytes / sizeof(wchar_t);
    while (length > 0 && buffer[length - 1] == L'\0') --length;
    // A value that fills the buffer without its terminator is one character too long.
    if (length > kMaxString) return defaultValue;
    return std::wstring(buffer, length);
}

int CRegistry::GetSubKeyCount() {
    ResolvedRoot root(m_hRoot);
    RegistryKey key;
    // Read rights only: a standard user may list the key without being able to change it.
    if (RegOpenKeyExW(root.Get(), m_strKeyPath.c_str(), 0, KEY_READ | kView, key.Out()) != ERROR_SUCCESS) return -1;
    DWORD count = 0;
    if (RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return -1;
    return static_cast<int>(count);
}

bool CRegistry::EnumSubKey(int index, std::wstring& name) {
    name.clear();
    ResolvedRoot root(m_hRoot);
    RegistryKey key;
    if (RegOpenKeyExW(root.Get(), m_strKeyPath.c_str(), 0, KEY_READ | kView, key.Out()) != ERROR_SUCCESS) return false;
    // Cast to DWORD, -1 would become 4294967295, so negative indexes are kept from the call and
    // end as false with an empty name.
    if (index >= 0) {
        wchar_t buffer[MAX_PATH + 1] = L"";
        // Going in, the count includes room for the terminator; coming out, it is the name's
        // length without it.
        DWORD chars = MAX_PATH + 1;
        if (RegEnumKeyExW(key.Get(), static_cast<DWORD>(index), buffer, &chars, nullptr, nullptr, nullptr, nullptr) ==
            ERROR_SUCCESS)
            name.assign(buffer, chars);
    }
    return !name.empty();
}

DWORD CRegistry::ReadDword(const wchar_t* name, DWORD defaultValue) {
    ResolvedRoot root(m_hRoot);
    RegistryKey key;
    if (RegOpenKeyExW(root.Get(), m_strKeyPath.c_str(), 0, KEY_READ | kView, key.Out()) != ERROR_SUCCESS)
        return defaultValue;
    // The type is not checked: the first four bytes are the number.
    DWORD value = 0;
    // A value longer than four bytes fails with ERROR_MORE_DATA and gives the default.
    DWORD bytes = sizeof value;
    if (RegQueryValueExW(key.Get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &bytes) != ERROR_SUCCESS)
        return defaultValue;
    return value;
}

DWORD CRegistry::GetRetryWait() { return ReadDword(L"RetryWait", kDefaultRetryWait); }

DWORD CRegistry::GetEnableAutoUpgrade() { return ReadDword(L"EnableAutoUpgrade", kDefaultEnableAutoUpgrade); }
