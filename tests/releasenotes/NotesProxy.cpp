/*
 * Serves the tests as their view of the running proxies and as the writer of the current user's
 * Internet settings. Ports, host name and logs are read from the proxies' state folder on each
 * call and nothing is kept between calls, so a proxy that is not up shows as port 0. A test takes
 * a mark of a log's length before its requests and later reads what was added. The settings half
 * fills two separate places in the registry, a binary blob and plain values, and the clearing
 * function empties both.
 */
#include "NotesProxy.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "NotesServer.h"
#include "TestTree.h"
#include "WideText.h"

namespace notestest {

namespace {
constexpr wchar_t kInternetSettings[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr wchar_t kConnections[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// A file that cannot be opened reads as an empty string, with no error raised. Binary mode keeps
// line ends as they are, so a log's size is a true byte offset for a mark.
std::string ReadAll(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const wchar_t* FolderOf(Proxy proxy) {
    switch (proxy) {
        case Proxy::Open: return L"open";
        case Proxy::Refusing: return L"refusing";
        // Asking falls here.
        default: return L"asking";
    }
}

std::wstring InProxy(Proxy proxy, const wchar_t* name) { return ProxyDir() + L"\\" + FolderOf(proxy) + L"\\" + name; }

// The bytes go in as they lie in memory, low byte first on Windows: 0x46 becomes 46 00 00 00.
void PutDword(std::string& blob, DWORD value) { blob.append(reinterpret_cast<const char*>(&value), sizeof value); }
// The length counts bytes and no terminator follows, so "<local>" is 07 00 00 00 and seven
// characters, and an empty text is four zero bytes.
void PutText(std::string& blob, const std::string& text) {
    PutDword(blob, static_cast<DWORD>(text.size()));
    blob += text;
}

// Creates the key when it is missing. The ASSERT leaves only this function, so the caller runs on
// after a failure. The size is in bytes and, for text, includes the terminating null.
void SetValue(const wchar_t* key, const wchar_t* name, DWORD type, const void* data, DWORD size) {
    HKEY opened = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(opened, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(opened);
}

// A missing key or value is no failure, so clearing may run when nothing was ever set.
void DeleteUserValue(const wchar_t* key, const wchar_t* name) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_SET_VALUE, &opened) != ERROR_SUCCESS) return;
    RegDeleteValueW(opened, name);
    RegCloseKey(opened);
}
}  // namespace

std::wstring ProxyDir() {
    wchar_t buffer[MAX_PATH];
    // The call returns 0 for an unset variable and the needed size, at least MAX_PATH, for one
    // that does not fit; both lead to the build's folder.
    const DWORD n = GetEnvironmentVariableW(L"VR_NOTES_PROXY_DIR", buffer, MAX_PATH);
    return WindowsPathOf(n > 0 && n < MAX_PATH ? std::wstring(buffer, n) : BuildTreePath(NOTES_PROXY_DIR));
}

int ProxyPort(Proxy proxy) { return std::atoi(ReadAll(InProxy(proxy, L"port")).c_str()); }

std::wstring ProxyAddress(Proxy proxy) { return L"127.0.0.1:" + std::to_wstring(ProxyPort(proxy)); }

// The file's whole content is the name, so it must hold no line end: the name goes straight into a
// URL.
std::wstring ProxyOnlyHost() { return widetext::Utf16(ReadAll(ProxyDir() + L"\\host-name")); }

std::wstring ProxyOnlyUrl(const std::wstring& path) {
    return L"http://" + ProxyOnlyHost() + L":" + std::to_wstring(Port()) + path;
}

std::string ProxyLog(Proxy proxy) { return ReadAll(InProxy(proxy, L"tinyproxy.log")); }
size_t ProxyLogMark(Proxy proxy) { return ProxyLog(proxy).size(); }
std::string ProxyLogSince(Proxy proxy, size_t mark) {
    const std::string log = ProxyLog(proxy);
    // With mark 120 and a log of 150 bytes this gives the last 30; a mark at or past the end gives
    // an empty string, where substr past the end would throw.
    return mark < log.size() ? log.substr(mark) : std::string();
}

void SetUserProxy(const UserProxySettings& settings) {
    // The browser's layout: a version, a counter, the kinds in use, then the
    // proxy, its bypass list and the script's URL, each with its length.
    std::string blob;
    PutDword(blob, 0x46);
    PutDword(blob, 1);
    // Bit 1 is set in every case: no option gives 1 (direct only), a fixed proxy with detection
    // gives 1 | 2 | 8 = 11.
    PutDword(blob, 1 | (settings.fixed ? 2 : 0) | (settings.script ? 4 : 0) | (settings.detect ? 8 : 0));
    PutText(blob, settings.proxy);
    PutText(blob, settings.bypass);
    PutText(blob, settings.scriptUrl);
    blob.append(32, '\0');
    SetValue(kConnections, L"DefaultConnectionSettings", REG_BINARY, blob.data(), static_cast<DWORD>(blob.size()));
}

void SetUserProxyValues(bool enable, const std::wstring& server, const std::wstring& autoConfigUrl) {
    const DWORD on = enable ? 1 : 0;
    SetValue(kInternetSettings, L"ProxyEnable", REG_DWORD, &on, sizeof on);
    // An empty text leaves an earlier value in place, so clear first to have none.
    if (!server.empty())
        SetValue(kInternetSettings, L"ProxyServer", REG_SZ, server.c_str(),
                 static_cast<DWORD>((server.size() + 1) * sizeof(wchar_t)));
    if (!autoConfigUrl.empty())
        SetValue(kInternetSettings, L"AutoConfigURL", REG_SZ, autoConfigUrl.c_str(),
                 static_cast<DWORD>((autoConfigUrl.size() + 1) * sizeof(wchar_t)));
}

void ClearUserProxy() {
    DeleteUserValue(kConnections, L"DefaultConnectionSettings");
    DeleteUserValue(kConnections, L"WinHttpSettings");
    for (const wchar_t* name : {L"ProxyEnable", L"ProxyServer", L"ProxyOverride", L"AutoConfigURL"})
        DeleteUserValue(kInternetSettings, name);
}

}  // namespace notestest
