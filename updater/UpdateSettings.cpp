#include "UpdateSettings.h"

#include "CRegistry.h"
#include "RegistryKeys.h"
#include "ServerDefaults.h"
#include "UpdateLog.h"

namespace {
// A machine-hive reader opened on a key; a key that cannot be opened leaves
// the reader at the root, where the defaults apply.
struct MachineKey {
    CRegistry registry;
    bool opened;
    explicit MachineKey(const std::wstring& path)
        : opened((registry.SetRoot(HKEY_LOCAL_MACHINE), registry.Open(path))) {}
};

std::wstring PlatformKey(const std::wstring& platform) { return RegistryKeys::kPlatformsPrefix + platform; }

std::wstring ServerUrl(const std::wstring& pathAndQuery) {
    std::wstring url = L"http://";
    url += ServerDefaults::kPackageServerHost;
    return url + pathAndQuery;
}
}  // namespace

UpdateSettings::UpdateSettings() : m_names{GetVSUName(), GetVSUProductName()}, m_currentVersion(GetCurrentVersion()) {}

std::wstring UpdateSettings::ReadVSUName() {
    MachineKey key(RegistryKeys::kOrvane);
    return key.registry.ReadString(L"VSU_NAME", L"");
}

std::wstring UpdateSettings::GetVSUName() {
    std::wstring name = ReadVSUName();
    WriteLog(L"GetVSUName:%s", name.c_str());
    return name;
}

std::wstring UpdateSettings::GetVSUProductName() {
    MachineKey key(RegistryKeys::kOrvane);
    std::wstring name = key.registry.ReadString(L"VSU_PRODUCT", L"");
    WriteLog(L"GetVSUProductName:%s", name.c_str());
    return name;
}

std::wstring UpdateSettings::GetCurrentVersion() {
    MachineKey uninstall(RegistryKeys::kUninstall);
    CRegistry& registry = uninstall.registry;
    std::wstring version;
    int count = registry.GetSubKeyCount();
    for (int index = 0; index < count; ++index) {
        std::wstring name;
        if (!registry.EnumSubKey(index, name)) continue;
        if (registry.ReadString(L"DisplayName", L"", name).find(L"Veltrana Orvane") != std::wstring::npos) {
            version = registry.ReadString(L"DisplayVersion", L"", name);
            break;
        }
    }
    WriteLog(L"Current VRS version:%s", version.c_str());
    return version;
}

bool UpdateSettings::IsOrvaneAutoUpgradeEnabled() {
    MachineKey key(RegistryKeys::kOrvane);
    return key.registry.GetEnableAutoUpgrade() != 0;
}

std::wstring UpdateSettings::GetInstallPath() {
    MachineKey key(RegistryKeys::kUpdater);
    return key.registry.ReadString(L"InstallPath", L"");
}

std::wstring UpdateSettings::DefaultPackagesGzURL(const std::wstring& platform) {
    std::wstring path = L"/file_system/apt_repository/dists/";
    path += platform;
    path += L"/released/binary-i386/Packages.gz";
    return ServerUrl(path);
}

std::wstring UpdateSettings::DefaultPackageInfoURL() {
    return ServerUrl(L"/VCDN_SN/?Mod=XMLInfo&op=vluinfo&ver=2.0&fileid={BTID}");
}

// The defaults apply only when the platform's key is missing; a key without
// the value gives an empty URL.
std::wstring UpdateSettings::GetPackagesGzURL(const std::wstring& platform) {
    MachineKey key(PlatformKey(platform));
    if (!key.opened) return DefaultPackagesGzURL(platform);
    return key.registry.ReadString(L"PackagesGzURL", L"");
}

std::wstring UpdateSettings::GetPackageInfoURL(const std::wstring& platform) {
    MachineKey key(PlatformKey(platform));
    if (!key.opened) return DefaultPackageInfoURL();
    return key.registry.ReadString(L"PackageInfoURL", L"");
}
