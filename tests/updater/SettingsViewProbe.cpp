// Prints every setting the updater reads, once as the updater's own readers
// find it and once read plainly: without any view flag in a 32-bit build (as
// the shipping updater's process sees the registry), with the 32-bit view in
// a 64-bit build. settings-views-test.sh runs both builds on one registry.
//   name <TAB> the updater's value <TAB> the plain value
#include <windows.h>

#include <cstdio>
#include <string>

#include "CSimpleDownloader.h"
#include "RegistryKeys.h"
#include "ReleaseNoteDocument.h"
#include "ReleaseNotesFetch.h"
#include "UpdateSettings.h"
#include "WideText.h"

namespace {
// The flag a plain read of the 32-bit view needs in this build: none in a 32-bit process.
constexpr REGSAM kPlainView = sizeof(void*) == 8 ? KEY_WOW64_32KEY : 0;

class PlainKey {
public:
    explicit PlainKey(const std::wstring& path) {
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | kPlainView, &m_key) != ERROR_SUCCESS)
            m_key = nullptr;
    }
    ~PlainKey() {
        if (m_key) RegCloseKey(m_key);
    }
    PlainKey(const PlainKey&) = delete;
    PlainKey& operator=(const PlainKey&) = delete;

    std::wstring String(const wchar_t* name) const {
        wchar_t buffer[1024] = {};
        DWORD bytes = sizeof(buffer) - sizeof(wchar_t), type = 0;
        if (!m_key ||
            RegQueryValueExW(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) != ERROR_SUCCESS)
            return L"(none)";
        return type == REG_SZ ? std::wstring(buffer) : L"(not a string)";
    }
    std::wstring Dword(const wchar_t* name) const {
        DWORD value = 0, bytes = sizeof(value), type = 0;
        if (!m_key ||
            RegQueryValueExW(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) != ERROR_SUCCESS)
            return L"(none)";
        return type == REG_DWORD ? std::to_wstring(value) : L"(not a number)";
    }

private:
    HKEY m_key = nullptr;
};

void Print(const char* name, const std::wstring& updater, const std::wstring& plain) {
    std::printf("%s\t%s\t%s\n", name, widetext::Utf8(updater).c_str(), widetext::Utf8(plain).c_str());
}

std::wstring Dotted(const VersionNumber& v) {
    return std::to_wstring(v.major) + L"." + std::to_wstring(v.minor) + L"." + std::to_wstring(v.build) + L"." +
           std::to_wstring(v.revision);
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    // argv[1]: the uninstall entry's key name, written by the test.
    if (argc != 2) {
        std::fprintf(stderr, "usage: settings_view_probe UNINSTALL-KEY-NAME\n");
        return 2;
    }
    const PlainKey orvane(RegistryKeys::kOrvane), updater(RegistryKeys::kUpdater);

    const UpdateSettings settings;
    const std::wstring& platform = settings.Names().platform;
    const PlainKey platformKey(RegistryKeys::kPlatformsPrefix + platform);
    Print("VSU_NAME", platform, orvane.String(L"VSU_NAME"));
    Print("VSU_PRODUCT", settings.Names().product, orvane.String(L"VSU_PRODUCT"));
    Print("EnableAutoUpgrade", settings.IsOrvaneAutoUpgradeEnabled() ? L"1" : L"0", orvane.Dword(L"EnableAutoUpgrade"));
    Print("InstallPath", settings.GetInstallPath(), updater.String(L"InstallPath"));
    const ReleaseNotesSettings notes = UpdateSettings::GetReleaseNotesSettings(platform);
    Print("Version", Dotted(ParseVersionNumber(notes.referenceVersion)), updater.String(L"Version"));
    Print("PackagesGzURL", settings.GetPackagesGzURL(), platformKey.String(L"PackagesGzURL"));
    Print("PackageInfoURL", settings.GetPackageInfoURL(), platformKey.String(L"PackageInfoURL"));
    Print("VDRSURL", notes.urlTemplate, platformKey.String(L"VDRSURL"));
    Print("RetryWait", std::to_wstring(notes.retryWaitMs), platformKey.Dword(L"RetryWait"));
    const PlainKey entry(std::wstring(RegistryKeys::kUninstall) + L"\\" + argv[1]);
    Print("DisplayVersion", settings.CurrentVersion(), entry.String(L"DisplayVersion"));
    return 0;
}
