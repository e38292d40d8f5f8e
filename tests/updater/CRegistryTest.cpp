/*
 * Checks the registry reader against real keys and the impersonation object against the thread's
 * actual token. Tests write values with the support helpers or the Windows API, open a CRegistry
 * on the key and compare what it returns, often changing the key under a reader that is already
 * open. The machine-hive tests share one key, which the fixture deletes before and after each of
 * them, so they must not run at the same time and need the right to write there. The impersonation
 * tests look at the thread token before, during and after the object's scope, because its
 * destructor must end the impersonation.
 */
#include <windows.h>

#include <gtest/gtest.h>
#include <sddl.h>

#include <optional>

#include "CImpersonateUser.h"
#include "CRegistry.h"
#include "ReleaseNoteDocument.h"
#include "UpdaterTestSupport.h"

using namespace updatertest;

namespace {
constexpr wchar_t kKey[] = L"Software\\Veltrana Inc.\\RegistryTest";

class CRegistryTest : public ::testing::Test {
protected:
    // Deleting first as well clears what an aborted run may have left.
    void SetUp() override { DeleteKey(kKey); }
    void TearDown() override {
        DeleteKey(kKey);
        // ReadsThe32BitViewOnly also writes to the 64-bit view, which is a separate copy of the
        // key and needs its own deletion.
        DeleteKey(kKey, KEY_WOW64_64KEY);
    }
    // An empty result means the key could not be opened; status, if given, receives the reason.
    static std::optional<CRegistry> Machine(const std::wstring& path, LONG* status = nullptr) {
        return CRegistry::Open(HKEY_LOCAL_MACHINE, path, status);
    }
};
}  // namespace

TEST_F(CRegistryTest, StringValuesCountOnlyAsStringsOfAtMost1023Characters) {
    // 1023 characters and the terminating zero make 1024, the largest string accepted. One
    // character more must give the default, not a shortened text.
    std::wstring longest(1023, L'a'), tooLong(1024, L'b');
    SetString(kKey, L"Plain", L"value");
    SetString(kKey, L"Expandable", L"%TEMP%\\x", REG_EXPAND_SZ);
    SetString(kKey, L"Empty", L"");
    SetString(kKey, L"Longest", longest);
    SetString(kKey, L"TooLong", tooLong);
    SetString(kKey, L"Many", L"a\0b", REG_MULTI_SZ);
    SetDword(kKey, L"Number", 7);
    SetString(kKey + std::wstring(L"\\Sub"), L"Inner", L"inner value");

    std::optional<CRegistry> registry = Machine(kKey);
    ASSERT_TRUE(registry);
    struct Case {
        const wchar_t* name;
        const wchar_t* subPath;
        std::wstring expected;
    };
    // Expandable text comes back with %TEMP% unexpanded. An empty string that exists is returned
    // as empty, while a wrong type, a missing value or a missing subkey gives the default.
    for (const Case& c : {Case{L"Plain", L"", L"value"}, Case{L"Expandable", L"", L"%TEMP%\\x"},
                          Case{L"Empty", L"", L""}, Case{L"Longest", L"", longest}, Case{L"TooLong", L"", L"dflt"},
                          Case{L"Many", L"", L"dflt"}, Case{L"Number", L"", L"dflt"}, Case{L"Missing", L"", L"dflt"},
                          Case{L"Inner", L"Sub", L"inner value"}, Case{L"Inner", L"NoSuchSub", L"dflt"}})
        EXPECT_EQ(registry->ReadString(c.name, L"dflt", c.subPath), c.expected) << Utf8(c.name);

    EXPECT_EQ(registry->GetValueType(L"Number"), static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(registry->GetValueType(L"Expandable"), static_cast<DWORD>(REG_EXPAND_SZ));
    // 0 is also the number of REG_NONE, so the last status is what tells a missing value from an
    // untyped one.
    EXPECT_EQ(registry->GetValueType(L"Missing"), 0u);
    EXPECT_EQ(registry->GetLastStatus(), ERROR_FILE_NOT_FOUND);
}

// A key that cannot be opened gives no reader at all, so nothing can be read
// from the root of the hive in its place; only an empty path asks for the root.
TEST_F(CRegistryTest, FailedOpenGivesNoReader) {
    LONG status = ERROR_SUCCESS;
    EXPECT_FALSE(Machine(L"Software\\Veltrana Inc.\\NoSuchKey", &status));
    EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);

    SetString(kKey, L"Plain", L"value");
    // status still holds the error of the failed open, so the check below proves that a successful
    // open overwrites it.
    std::optional<CRegistry> opened = Machine(kKey, &status);
    ASSERT_TRUE(opened);
    EXPECT_EQ(status, ERROR_SUCCESS);
    EXPECT_EQ(opened->GetRoot(), HKEY_LOCAL_MACHINE);
    EXPECT_EQ(opened->GetKeyPath(), kKey);

    std::optional<CRegistry> root = Machine(L"");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->GetKeyPath(), L"");
}

TEST_F(CRegistryTest, ReadsThe32BitViewOnly) {
    SetString(kKey, L"Where", L"64-bit view", REG_SZ, KEY_WOW64_64KEY);
    SetDword(kKey, L"RetryWait", 5, KEY_WOW64_64KEY);
    // The key exists only in the 64-bit view at this point, so opening it must fail.
    EXPECT_FALSE(Machine(kKey));
    SetString(kKey, L"Where", L"32-bit view");
    std::optional<CRegistry> registry = Machine(kKey);
    ASSERT_TRUE(registry);
    EXPECT_EQ(registry->ReadString(L"Where", L"dflt"), L"32-bit view");
    // The 5 stored in the 64-bit view must not show through; the 32-bit key has no RetryWait,
    // hence the default.
    EXPECT_EQ(registry->GetRetryWait(), 10000u);
}

TEST_F(CRegistryTest, NumbersWithTheirDefaults) {
    // An unrelated value creates the key, so the defaults below come from missing values and not
    // from a failed open.
    SetDword(kKey, L"Other", 1);
    std::optional<CRegistry> registry = Machine(kKey);
    ASSERT_TRUE(registry);
    EXPECT_EQ(registry->GetRetryWait(), 10000u);
    EXPECT_EQ(registry->GetEnableAutoUpgrade(), 1u);
    // The values change under the open reader and it must return the new ones, so it may not keep
    // what it read before.
    SetDword(kKey, L"RetryWait", 250);
    SetDword(kKey, L"EnableAutoUpgrade", 0);
    EXPECT_EQ(registry->GetRetryWait(), 250u);
    EXPECT_EQ(registry->GetEnableAutoUpgrade(), 0u);
    // The type is not checked: four bytes of another type are read as the number.
    HKEY key = nullptr;
    RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &key);
    DWORD raw = 42;
    RegSetValueExW(key, L"RetryWait", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&raw), sizeof raw);
    RegCloseKey(key);
    EXPECT_EQ(registry->GetRetryWait(), 42u);
    // The text needs far more than the four bytes of a number, so the read fails and the default
    // is returned.
    SetString(kKey, L"RetryWait", L"too long for four bytes");
    EXPECT_EQ(registry->GetRetryWait(), 10000u);
    // A key deleted after it was opened gives the defaults, as a missing key does.
    DeleteKey(kKey);
    EXPECT_EQ(registry->GetRetryWait(), 10000u);
    EXPECT_EQ(registry->GetEnableAutoUpgrade(), 1u);
}

TEST_F(CRegistryTest, SubKeysAreCountedAndEnumerated) {
    // Writing a value into each subkey is what creates it.
    for (const wchar_t* name : {L"A", L"B", L"C"}) SetDword(kKey + std::wstring(L"\\") + name, L"x", 1);
    std::optional<CRegistry> registry = Machine(kKey);
    ASSERT_TRUE(registry);
    ASSERT_EQ(registry->GetSubKeyCount(), 3);
    std::vector<std::wstring> names;
    for (int i = 0; i < 3; ++i) {
        std::wstring name;
        EXPECT_TRUE(registry->EnumSubKey(i, name));
        names.push_back(name);
    }
    // Sorted so that the test does not depend on the order of enumeration.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"A", L"B", L"C"}));
    // Index 3 is one past the last subkey. The old text must be gone afterwards, so a caller that
    // ignores the result does not see a stale name.
    std::wstring name = L"stale";
    EXPECT_FALSE(registry->EnumSubKey(3, name));
    EXPECT_EQ(name, L"");
    EXPECT_FALSE(registry->EnumSubKey(-1, name));

    // This reader is opened before the key is deleted. The count is then -1, which keeps a failure
    // apart from a key with 0 subkeys.
    std::optional<CRegistry> gone = Machine(kKey);
    ASSERT_TRUE(gone);
    DeleteKey(kKey);
    EXPECT_EQ(gone->GetSubKeyCount(), -1);
    EXPECT_FALSE(gone->EnumSubKey(0, name));
}

// A key that the caller may read but not change, as the Uninstall key is for
// a standard user: listing it must still work.
TEST_F(CRegistryTest, ListingAReadOnlyKeyNeedsNoWriteRights) {
    SetDword(kKey + std::wstring(L"\\Entry"), L"x", 1);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &key), ERROR_SUCCESS);
    PSECURITY_DESCRIPTOR readOnly = nullptr;
    // A protected list inherits nothing from the parent key. Its one entry gives everyone read
    // access and passes on to subkeys. The subkey had to be created before this is applied.
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;CI;KR;;;WD)", SDDL_REVISION_1, &readOnly,
                                                                     nullptr));
    ASSERT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, readOnly), ERROR_SUCCESS);
    LocalFree(readOnly);
    RegCloseKey(key);

    HKEY probe = nullptr;
    // Trying to open the key with full access shows whether the list is enforced. The result only
    // decides on the note below: where it is not enforced, passing proves less.
    LONG writable = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &probe);
    if (probe) RegCloseKey(probe);
    std::optional<CRegistry> registry = Machine(kKey);
    ASSERT_TRUE(registry);
    EXPECT_EQ(registry->GetSubKeyCount(), 1);
    std::wstring name;
    EXPECT_TRUE(registry->EnumSubKey(0, name));
    EXPECT_EQ(name, L"Entry");
    if (writable == ERROR_SUCCESS) std::printf("note: this Wine does not enforce the key's DACL\n");

    // Let the fixture delete the key again.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, WRITE_DAC | KEY_WOW64_32KEY, &key), ERROR_SUCCESS);
    PSECURITY_DESCRIPTOR open = nullptr;
    // Gives everyone full access again; with the read-only list in place, TearDown could not
    // delete the key.
    ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;CI;KA;;;WD)", SDDL_REVISION_1, &open, nullptr);
    RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, open);
    LocalFree(open);
    RegCloseKey(key);
}

TEST(CImpersonateUserTest, ActsForTheSessionUserUntilDestroyed) {
    HANDLE token = nullptr;
    // The thread must start without a token, or the checks after the scope would say nothing about
    // the object.
    ASSERT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token));
    DWORD ownSession = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &ownSession);
    {
        CImpersonateUser user;
        EXPECT_EQ(user.GetSessionId(), ownSession);
        BOOL hasToken = OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token);
        // Whether the token can be had depends on the account running the test, so only agreement
        // between the object and the thread is required.
        EXPECT_EQ(hasToken != FALSE, user.IsImpersonating());
        if (hasToken) CloseHandle(token);
    }
    EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token));
    // ERROR_NO_TOKEN tells a thread without a token from one whose token could not be opened.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_TOKEN));
}

// Windows gives a session user's token to the LocalSystem account only.
// Refused it, the object asks for the updater's own session, then the
// console's, and does nothing: the user's hive and temporary folder it
// encloses are the updater's own, and nothing is logged of the refusal.
TEST(CImpersonateUserTest, WithoutTheUsersTokenTheEnclosedOperationsRunAsTheUpdater) {
    constexpr wchar_t kUserKey[] = L"Software\\VeltranaRegistryTest";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kUserKey, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    const wchar_t value[] = L"the updater's own hive";
    RegSetValueExW(key, L"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof value);
    RegCloseKey(key);
    wchar_t temp[MAX_PATH + 1] = L"";
    // The constructor runs after its arguments are evaluated, so temp is already filled and the
    // returned length marks its end.
    const std::wstring ownTemp(temp, GetTempPathW(MAX_PATH + 1, temp));
    DeleteLog();

    // While this object lives, requests for a user token fail and the sessions asked for are
    // recorded.
    UserTokenRefused refused;
    DWORD ownSession = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &ownSession);
    HANDLE token = nullptr;
    {
        CImpersonateUser user;
        EXPECT_FALSE(user.IsImpersonating());
        EXPECT_EQ(user.GetSessionId(), WTSGetActiveConsoleSessionId());
        EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_TOKEN));
    }
    // Both requests are expected in this order, even if the two session ids are equal.
    EXPECT_EQ(refused.SessionsAsked(), (std::vector<ULONG>{ownSession, WTSGetActiveConsoleSessionId()}));

    std::optional<CRegistry> registry = CRegistry::Open(HKEY_CURRENT_USER, kUserKey);
    ASSERT_TRUE(registry);
    EXPECT_EQ(registry->ReadString(L"Name", L"dflt"), value);
    const std::wstring page = GetReleaseNotePath();
    EXPECT_EQ(page, ownTemp + L"Veltrana\\VRUpdateReleaseNote.htm");
    WriteTmpReleaseNoteFile(L"notes");
    EXPECT_EQ(ReadBytes(page), "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\nnotes");
    // Each of them asked for the token (and was refused) and acted as the updater.
    EXPECT_GT(refused.SessionsAsked().size(), 2u);
    EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token));
    EXPECT_EQ(LogMessages(), std::vector<std::wstring>{L"WriteTmpReleaseNoteFile success"});

    DeleteFileW(page.c_str());
    RegDeleteTreeW(HKEY_CURRENT_USER, kUserKey);
    DeleteLog();
}

TEST(CRegistryUserHiveTest, CurrentUserRootReadsTheUsersHive) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\VeltranaRegistryTest", 0, nullptr, 0,
                              KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // sizeof counts bytes and includes the terminating zero, which RegSetValueExW expects for a
    // string.
    const wchar_t value[] = L"user value";
    RegSetValueExW(key, L"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof value);
    RegCloseKey(key);
    std::optional<CRegistry> registry = CRegistry::Open(HKEY_CURRENT_USER, L"Software\\VeltranaRegistryTest");
    ASSERT_TRUE(registry);
    EXPECT_EQ(registry->ReadString(L"Name", L"dflt"), L"user value");
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\VeltranaRegistryTest");
}
