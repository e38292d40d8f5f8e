#pragma once
#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "TestTree.h"
#include "WideText.h"

// What the updater tests share: settings in the prefix's registry (machine
// hive, 32-bit view), the log beside the test program, waiting for workers.
namespace updatertest {

constexpr wchar_t kPlatform[] = L"Win-Orvane";
constexpr wchar_t kProduct[] = L"Orvane";

// Registry, HKEY_LOCAL_MACHINE, 32-bit view unless told otherwise.
void SetString(const std::wstring& key, const std::wstring& name, const std::wstring& value, DWORD type = REG_SZ,
               REGSAM view = KEY_WOW64_32KEY);
void SetDword(const std::wstring& key, const std::wstring& name, DWORD value, REGSAM view = KEY_WOW64_32KEY);
void DeleteValue(const std::wstring& key, const std::wstring& name);
void DeleteKey(const std::wstring& key, REGSAM view = KEY_WOW64_32KEY);

// The settings of a machine with Orvane and the service installed; every
// key the updater reads is written afresh (and the others removed).
struct Machine {
    std::wstring platform = kPlatform;
    std::wstring product = kProduct;
    std::wstring installPath;   // empty: no InstallPath value
    int enableAutoUpgrade = 1;  // < 0: no value
    bool platformKey = true;
    std::wstring packagesGzUrl = L"http://packages.test/list.gz";
    std::wstring packageInfoUrl = L"http://packages.test/info?id={BTID}";
    std::wstring installedVersion = L"2.0.0.6";  // empty: no Orvane entry
};
void Install(const Machine& machine);
void ClearMachine();
extern const wchar_t kUninstallEntry[];  // our Uninstall subkey's full path

// Update.log beside this test program.
std::wstring LogPath();
void DeleteLog();
std::wstring ReadLogText();
struct LogEntry {
    long pid = 0, tid = 0, error = 0;
    std::wstring stamp, message;
};
std::vector<LogEntry> ReadLog();
std::vector<std::wstring> LogMessages();
// Messages except those that start with the prefix (the HTTP client's status reports, say).
std::vector<std::wstring> LogMessagesWithout(const std::wstring& prefix);
bool LogHas(const std::wstring& message);
size_t LogCount(const std::wstring& message);

// Polls until the condition holds; false after the time limit.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(30));

int ThreadCount();  // threads of this process, without Wine's own

// For its lifetime the console user's token is refused as Windows refuses it
// to an updater without the LocalSystem account (WTSQueryUserToken, error
// 1314 ERROR_PRIVILEGE_NOT_HELD). The sessions asked for, in order.
class UserTokenRefused {
public:
    UserTokenRefused();
    ~UserTokenRefused();
    UserTokenRefused(const UserTokenRefused&) = delete;
    UserTokenRefused& operator=(const UserTokenRefused&) = delete;
    std::vector<ULONG> SessionsAsked() const;
};

std::wstring TempFolder(const std::wstring& name);  // fresh folder below the temp folder
inline void RemoveTree(const std::wstring& path) { RemoveTestTree(path); }
std::string ReadBytes(const std::wstring& path);
void WriteBytes(const std::wstring& path, const std::string& bytes);
using widetext::Utf16;
using widetext::Utf8;

}  // namespace updatertest
