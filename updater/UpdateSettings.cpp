/*
 * Turns registry values of the machine hive, or built-in defaults, into the updater's settings and
 * URLs. Plain text values go through StringOf, which hands its default to both the missing-key
 * case and the value read; the package URL getters separate the two cases instead. Construction
 * fills m_names and m_currentVersion, and the member URL getters then pick the platform's key by
 * m_names.platform, while the static getters take the platform as an argument.
 */
#include "UpdateSettings.h"

#include <optional>

#include "CRegistry.h"
#include "RegistryKeys.h"
#include "ServerDefaults.h"
#include "UpdateLog.h"

namespace {
// A reader of the machine hive's key, or nothing when the key is missing.
std::optional<CRegistry> MachineKey(const std::wstring& path) { return CRegistry::Open(HKEY_LOCAL_MACHINE, path); }

std::wstring PlatformKey(const std::wstring& platform) { return RegistryKeys::kPlatformsPrefix + platform; }

std::wstring StringOf(const std::wstring& key, const wchar_t* name, const std::wstring& defaultValue) {
    std::optional<CRegistry> registry = MachineKey(key);
    return registry ? registry->ReadString(name, defaultValue) : defaultValue;
}

// Nothing is put between host and path, so pathAndQuery has to begin with a slash.
std::wstring ServerUrl(const wchar_t* host, const std::wstring& pathAndQuery) {
    std::wstring url = L"http://";
    url += host;
    return url + pathAndQuery;
}
}  // namespace

// Braced values are evaluated left to right and m_names is declared before m_currentVersion, so
// the log shows the name, the product, then the version. The order in the braces must match the
// members of ServiceNames.
UpdateSettings::UpdateSettings() : m_names{GetVSUName(), GetVSUProductName()}, m_currentVersion(GetCurrentVersion()) {}

std::wstring UpdateSettings::ReadVSUName() const { return StringOf(RegistryKeys::kOrvane, L"VSU_NAME", L""); }

std::wstring UpdateSettings::GetVSUName() {
    std::wstring name = StringOf(RegistryKeys::kOrvane, L"VSU_NAME", L"");
    WriteLog(L"GetVSUName:%s", name.c_str());
    return name;
}

std::wstring UpdateSettings::GetVSUProductName() {
    std::wstring name = StringOf(RegistryKeys::kOrvane, L"VSU_PRODUCT", L"");
    WriteLog(L"GetVSUProductName:%s", name.c_str());
    return name;
}

std::wstring UpdateSettings::GetCurrentVersion() {
    std::wstring version;
    if (std::optional<CRegistry> uninstall = MachineKey(RegistryKeys::kUninstall)) {
        int count = uninstall->GetSubKeyCount();
        for (int index = 0; index < count; ++index) {
            std::wstring name;
            // An entry that cannot be enumerated is skipped; the search goes on with the next
            // index.
            if (!uninstall->EnumSubKey(index, name)) continue;
            // A case-sensitive match anywhere in DisplayName, so text before or after the
            // product's name does not matter.
            if (uninstall->ReadString(L"DisplayName", L"", name).find(L"Veltrana Orvane") != std::wstring::npos) {
                version = uninstall->ReadString(L"DisplayVersion", L"", name);
                // The first match ends the search even if it has no DisplayVersion; the version is
                // then empty.
                break;
            }
        }
    }
    WriteLog(L"Current VRS version:%s", version.c_str());
    return version;
}

bool UpdateSettings::IsOrvaneAutoUpgradeEnabled() const {
    std::optional<CRegistry> orvane = MachineKey(RegistryKeys::kOrvane);
    return (orvane ? orvane->GetEnableAutoUpgrade() : CRegistry::kDefaultEnableAutoUpgrade) != 0;
}

std::wstring UpdateSettings::GetInstallPath() const { return StringOf(RegistryKeys::kUpdater, L"InstallPath", L""); }

// The platform becomes one path segment: for "abc" the path reads
// /file_system/apt_repository/dists/abc/released/binary-i386/Packages.gz.
std::wstring UpdateSettings::DefaultPackagesGzURL() const {
    std::wstring path = L"/file_system/apt_repository/dists/";
    path += m_names.platform;
    path += L"/released/binary-i386/Packages.gz";
    return ServerUrl(ServerDefaults::kPackageServerHost, path);
}

std::wstring UpdateSettings::DefaultPackageInfoURL() {
    // {BTID} is returned literally; nothing here fills it in.
    return ServerUrl(ServerDefaults::kPackageServerHost, L"/VCDN_SN/?Mod=XMLInfo&op=vluinfo&ver=2.0&fileid={BTID}");
}

std::wstring UpdateSettings::GetPackagesGzURL() const {
    std::optional<CRegistry> platform = MachineKey(PlatformKey(m_names.platform));
    return platform ? platform->ReadString(L"PackagesGzURL", L"") : DefaultPackagesGzURL();
}

std::wstring UpdateSettings::GetPackageInfoURL() const {
    std::optional<CRegistry> platform = MachineKey(PlatformKey(m_names.platform));
    return platform ? platform->ReadString(L"PackageInfoURL", L"") : DefaultPackageInfoURL();
}

DWORD UpdateSettings::GetRetryWait(const std::wstring& platform) {
    std::optional<CRegistry> key = MachineKey(PlatformKey(platform));
    return key ? key->GetRetryWait() : CRegistry::kDefaultRetryWait;
}

std::wstring UpdateSettings::DefaultVDRSURL() {
    return ServerUrl(ServerDefaults::kReleaseNotesHost, L"/{PLATFORM}/updatenotes/{LAN}/{PLATFORM}.xml");
}

std::wstring UpdateSettings::GetVDRSURL(const std::wstring& platform) {
    // Unlike the package URLs, a key that exists without VDRSURL still gets the default template.
    return StringOf(PlatformKey(platform), L"VDRSURL", DefaultVDRSURL());
}

ReleaseNotesSettings UpdateSettings::GetReleaseNotesSettings(const std::wstring& platform) {
    // Each getter opens its key anew, so the three values are separate reads and not one snapshot
    // of the registry.
    return {GetVDRSURL(platform), GetRetryWait(platform), GetReferenceVersion()};
}

std::wstring UpdateSettings::GetReferenceVersion() { return StringOf(RegistryKeys::kUpdater, L"Version", L""); }
