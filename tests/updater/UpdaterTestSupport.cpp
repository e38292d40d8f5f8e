/*
 * Prepares the machine state the updater tests run against and reads back what the updater leaves
 * behind. Registry helpers write and remove an installation under the machine hive, with Install
 * starting from ClearMachine so that no earlier test's values remain. The log helpers build on one
 * another: the raw file becomes text, ReadLog splits it into entries, and the message queries
 * filter those. Polling, thread counting and temporary files serve the tests that run workers.
 * UserTokenRefused swaps in a token query that refuses and records each session asked about.
 */
#include "UpdaterTestSupport.h"

#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "CImpersonateUser.h"
#include "RegistryKeys.h"
#include "WinHandle.h"

namespace updatertest {

const wchar_t kUninstallEntry[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VeltranaOrvaneTest";

namespace {
// Opens the key if it exists and creates it otherwise, missing parents included. An empty path
// yields the hive root, which lets a test plant a value there. A failure is recorded as a test
// failure, not thrown.
HKEY CreateKey(const std::wstring& key, REGSAM view) {
    HKEY handle = nullptr;
    LONG status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr,
                                  &handle, nullptr);
    EXPECT_EQ(status, ERROR_SUCCESS) << Utf8(key);
    return handle;
}
}  // namespace

// The byte count includes the terminating null, as the registry expects for strings: "abc" is
// stored as 4 characters, 8 bytes.
void SetString(const std::wstring& key, const std::wstring& name, const std::wstring& value, DWORD type, REGSAM view) {
    HKEY handle = CreateKey(key, view);
    RegSetValueExW(handle, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
}

void SetDword(const std::wstring& key, const std::wstring& name, DWORD value, REGSAM view) {
    HKEY handle = CreateKey(key, view);
    RegSetValueExW(handle, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(handle);
}

// Works in the 32-bit view only. A key that does not exist is no error, so cleanup can run at any
// time.
void DeleteValue(const std::wstring& key, const std::wstring& name) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &handle) != ERROR_SUCCESS)
        return;
    RegDeleteValueW(handle, name.c_str());
    RegCloseKey(handle);
}

// Splits at the last backslash, because RegDeleteTreeW removes a named subkey together with its
// contents only when called on the parent. The view is applied when the parent is opened, and the
// child is then looked up in that same view.
void DeleteKey(const std::wstring& key, REGSAM view) {
    size_t slash = key.rfind(L'\\');
    HKEY parent = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.substr(0, slash).c_str(), 0, KEY_ALL_ACCESS | view, &parent) !=
        ERROR_SUCCESS)
        return;
    RegDeleteTreeW(parent, key.substr(slash + 1).c_str());
    RegCloseKey(parent);
}

void ClearMachine() {
    DeleteKey(L"Software\\Veltrana Inc.");
    HKEY uninstall = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, RegistryKeys::kUninstall, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &uninstall) ==
        ERROR_SUCCESS) {
        // Only these test entries are removed; the uninstall key is shared with every other
        // program on the machine.
        for (const wchar_t* name : {L"VeltranaOrvaneTest", L"VeltranaOrvaneTest2", L"VeltranaOrvaneTest3"})
            RegDeleteTreeW(uninstall, name);
        RegCloseKey(uninstall);
    }
}

void Install(const Machine& m) {
    ClearMachine();
    SetString(RegistryKeys::kOrvane, L"VSU_NAME", m.platform);
    SetString(RegistryKeys::kOrvane, L"VSU_PRODUCT", m.product);
    // A negative value leaves EnableAutoUpgrade absent, so a test can tell a missing setting from
    // 0 or 1.
    if (m.enableAutoUpgrade >= 0)
        SetDword(RegistryKeys::kOrvane, L"EnableAutoUpgrade", static_cast<DWORD>(m.enableAutoUpgrade));
    if (!m.installPath.empty()) SetString(RegistryKeys::kUpdater, L"InstallPath", m.installPath);
    if (m.platformKey) {
        std::wstring key = RegistryKeys::kPlatformsPrefix + m.platform;
        SetString(key, L"PackagesGzURL", m.packagesGzUrl);
        SetString(key, L"PackageInfoURL", m.packageInfoUrl);
    }
    // An empty version means no uninstall entry at all, not an entry with an empty DisplayVersion.
    if (!m.installedVersion.empty()) {
        SetString(kUninstallEntry, L"DisplayName", L"Veltrana Orvane");
        SetString(kUninstallEntry, L"DisplayVersion", m.installedVersion);
    }
}

std::wstring LogPath() { return BuildTreePath("Update.log"); }

void DeleteLog() { DeleteFileW(LogPath().c_str()); }

// Reinterprets the bytes as UTF-16; the division drops an odd last byte. A log without content
// gives an empty string.
std::wstring ReadLogText() {
    const std::string bytes = ReadSharedFile(LogPath());
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
}

// Splits the text at the three-character separator and cuts each entry by position. With
// "[12:34]", a 19-character time and "  hello  Err:5", close is 6, gap 26 and err 33, so the
// message is the 5 characters from 28 and the code is read from 39. A malformed entry fails the
// test and is skipped.
std::vector<LogEntry> ReadLog() {
    std::vector<LogEntry> entries;
    std::wstring text = ReadLogText();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(L"\n\r\n", pos);
        // The last entry may lack its separator; it then runs to the end, and the step of 3 below
        // ends the loop.
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = text.substr(pos, end - pos);
        pos = end + 3;
        LogEntry entry;
        size_t close = line.find(L']');
        // Searched from the back, so that a message which itself contains this text stays whole.
        size_t err = line.rfind(L"  Err:");
        if (line.empty() || line[0] != L'[' || close == std::wstring::npos || err == std::wstring::npos) {
            ADD_FAILURE() << "malformed log entry: " << Utf8(line);
            continue;
        }
        swscanf(line.c_str(), L"[%ld:%ld]", &entry.pid, &entry.tid);
        // Two spaces end the time; the single space between date and hour does not match.
        size_t gap = line.find(L"  ", close);
        entry.stamp = line.substr(close + 1, gap - close - 1);
        entry.message = line.substr(gap + 2, err - gap - 2);
        entry.error = std::wcstol(line.c_str() + err + 6, nullptr, 10);
        entries.push_back(entry);
    }
    return entries;
}

std::vector<std::wstring> LogMessages() {
    std::vector<std::wstring> messages;
    for (const LogEntry& entry : ReadLog()) messages.push_back(entry.message);
    return messages;
}

std::vector<std::wstring> LogMessagesWithout(const std::wstring& prefix) {
    std::vector<std::wstring> messages;
    for (const std::wstring& m : LogMessages())
        if (m.rfind(prefix, 0) != 0) messages.push_back(m);
    return messages;
}

size_t LogCount(const std::wstring& message) {
    size_t count = 0;
    for (const std::wstring& m : LogMessages()) count += m == message;
    return count;
}

bool LogHas(const std::wstring& message) { return LogCount(message) > 0; }

// The condition is tested before the deadline, so it runs at least once even with a limit of zero.
// The steady clock keeps the limit unaffected by changes to the system time.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

namespace {
// Wine's own threads (its thread-pool workers, which may stay idle for a
// while after a WinHTTP request) start in ntdll; they are not the program's.
bool StartsInNtdll(DWORD threadId) {
    using QueryThread = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    constexpr int kWin32StartAddress = 9;
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto query =
        reinterpret_cast<QueryThread>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryInformationThread")));
    WinHandle thread(OpenThread(THREAD_QUERY_INFORMATION, FALSE, threadId));
    void* start = nullptr;
    // A thread that cannot be queried, perhaps because it has just ended, counts as the program's
    // own.
    if (!query || !thread.Get() || query(thread.Get(), kWin32StartAddress, &start, sizeof start, nullptr) != 0)
        return false;
    HMODULE module = nullptr;
    return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCWSTR>(start), &module) &&
           module == ntdll;
}
}  // namespace

// The snapshot holds the threads of all processes, hence the owner check. The calling thread is
// included, so compare two counts rather than expecting zero.
int ThreadCount() {
    WinHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL ok = Thread32First(snapshot.Get(), &entry); ok; ok = Thread32Next(snapshot.Get(), &entry))
        count += entry.th32OwnerProcessID == GetCurrentProcessId() && !StartsInNtdll(entry.th32ThreadID);
    return count;
}

// Returns an empty folder: leftovers of an earlier run are removed first. The shared parent is
// created separately because CreateDirectoryW makes one level at a time.
std::wstring TempFolder(const std::wstring& name) {
    wchar_t temp[MAX_PATH] = L"";
    GetTempPathW(MAX_PATH, temp);
    std::wstring path = std::wstring(temp) + L"vrupdate-tests\\" + name;
    RemoveTree(path);
    CreateDirectoryW((std::wstring(temp) + L"vrupdate-tests").c_str(), nullptr);
    CreateDirectoryW(path.c_str(), nullptr);
    return path;
}

// Binary mode keeps line endings as they are; a file that cannot be opened reads as empty.
std::string ReadBytes(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteBytes(const std::wstring& path, const std::string& bytes) {
    std::ofstream(std::filesystem::path(path), std::ios::binary) << bytes;
}

namespace {
std::mutex g_refusedLock;
// Global because the replacement query is a plain function without an object to hold state; the
// lock covers calls from several threads.
std::vector<ULONG> g_sessionsRefused;

BOOL WINAPI RefuseUserToken(ULONG session, PHANDLE token) {
    {
        std::lock_guard<std::mutex> hold(g_refusedLock);
        g_sessionsRefused.push_back(session);
    }
    *token = nullptr;
    // Set last, after the lock is released, so that nothing here overwrites the code the caller
    // reads.
    SetLastError(ERROR_PRIVILEGE_NOT_HELD);
    return FALSE;
}
}  // namespace

// Clears the record before installing the query, so SessionsAsked starts empty for each object.
// The record is shared, so two such objects must not overlap.
UserTokenRefused::UserTokenRefused() {
    {
        std::lock_guard<std::mutex> hold(g_refusedLock);
        g_sessionsRefused.clear();
    }
    CImpersonateUser::SetTokenQuery(&RefuseUserToken);
}

UserTokenRefused::~UserTokenRefused() { CImpersonateUser::SetTokenQuery(nullptr); }

std::vector<ULONG> UserTokenRefused::SessionsAsked() const {
    std::lock_guard<std::mutex> hold(g_refusedLock);
    return g_sessionsRefused;
}

}  // namespace updatertest
