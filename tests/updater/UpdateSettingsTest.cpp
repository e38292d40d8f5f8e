// Every setting of the updater whose key is missing while a value of the same
// name lies at the root of the machine hive (the key that an empty path
// opens): the read gets the default, never the root's value.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>

#include "CSimpleDownloader.h"
#include "RegistryKeys.h"
#include "ReleaseNoteDocument.h"
#include "ReleaseNotesFetch.h"
#include "UpdateSettings.h"
#include "UpdaterTestSupport.h"

using namespace updatertest;

namespace {
// A value at the root of the hive, removed again on every way out.
class RootValue {
public:
    RootValue(const wchar_t* name, const std::variant<std::wstring, DWORD>& value) : m_name(name) {
        if (const auto* text = std::get_if<std::wstring>(&value))
            SetString(L"", name, *text);
        else
            SetDword(L"", name, std::get<DWORD>(value));
    }
    ~RootValue() { DeleteValue(L"", m_name); }
    RootValue(const RootValue&) = delete;
    RootValue& operator=(const RootValue&) = delete;

private:
    const wchar_t* m_name;
};

std::wstring Dotted(const VersionNumber& v) {
    return std::to_wstring(v.major) + L"." + std::to_wstring(v.minor) + L"." + std::to_wstring(v.build) + L"." +
           std::to_wstring(v.revision);
}
}  // namespace

TEST(UpdateSettingsTest, AMissingKeyGivesTheDefaultNotTheValueAtTheHiveRoot) {
    struct Case {
        const wchar_t* name;
        std::variant<std::wstring, DWORD> atRoot;
        bool platformNamed;  // VSU_NAME is Win-Orvane (its key exists), else Orvane's key is missing too
        std::function<std::wstring()> read;
        std::wstring expected;
    };
    const Case cases[] = {
        {L"RetryWait", DWORD{77}, true,
         [] { return std::to_wstring(UpdateSettings::GetReleaseNotesSettings(kPlatform).retryWaitMs); }, L"10000"},
        {L"VDRSURL", std::wstring(L"http://root.test/{LAN}.xml"), true,
         [] { return UpdateSettings::GetReleaseNotesSettings(kPlatform).urlTemplate; },
         L"http://releasenotes.veltrana.com/{PLATFORM}/updatenotes/{LAN}/{PLATFORM}.xml"},
        {L"Version", std::wstring(L"2.0.5.0"), true,
         [] { return Dotted(ParseVersionNumber(UpdateSettings::GetReleaseNotesSettings(kPlatform).referenceVersion)); },
         L"0.0.0.0"},
        {L"PackagesGzURL", std::wstring(L"http://root.test/gz"), true,
         [] { return UpdateSettings().GetPackagesGzURL(); },
         L"http://update.veltrana.com/file_system/apt_repository/dists/Win-Orvane/released/binary-i386/Packages.gz"},
        {L"PackageInfoURL", std::wstring(L"http://root.test/info"), true,
         [] { return UpdateSettings().GetPackageInfoURL(); },
         L"http://update.veltrana.com/VCDN_SN/?Mod=XMLInfo&op=vluinfo&ver=2.0&fileid={BTID}"},
        {L"InstallPath", std::wstring(L"C:\\root"), true, [] { return UpdateSettings().GetInstallPath(); }, L""},
        {L"VSU_NAME", std::wstring(L"RootPlatform"), false, [] { return UpdateSettings::GetVSUName(); }, L""},
        {L"EnableAutoUpgrade", DWORD{0}, false,
         [] { return std::wstring(UpdateSettings().IsOrvaneAutoUpgradeEnabled() ? L"on" : L"off"); }, L"on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.name));
        // No key of the updater's but Orvane's with the platform's name.
        ClearMachine();
        if (c.platformNamed) SetString(RegistryKeys::kOrvane, L"VSU_NAME", kPlatform);
        RootValue root(c.name, c.atRoot);
        EXPECT_EQ(c.read(), c.expected);
    }
    ClearMachine();
}
