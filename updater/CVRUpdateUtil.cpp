#include "CVRUpdateUtil.h"

#include "CRegistry.h"
#include "FailureLog.h"
#include "RegistryKeys.h"
#include "ServerDefaults.h"
#include "UpdateLog.h"

SharedString CVRUpdateUtil::m_strPlatformName;
SharedString CVRUpdateUtil::m_strProductName;
SharedString CVRUpdateUtil::m_strNewVersion;
std::atomic<uint64_t> CVRUpdateUtil::m_ullNewSize{0};
std::atomic<uint64_t> CVRUpdateUtil::m_ullDownloaded{0};

namespace {
constexpr wchar_t kProtoPlatform[] = L"ProtoVSU01";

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

CVRUpdateUtil::CVRUpdateUtil()
    : m_query(L"QueryProcess", m_client, m_initialized,
              {[this] { QueryConnected(); }, [this] { QueryDisconnected(); }}),
      m_download(L"DownloadProcess", m_client, m_initialized, {[this] { DownloadConnected(); }, nullptr}) {
    m_hQuitEvent.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!m_hQuitEvent) WriteLog(L"Failed to create global event for querier quiting.");
    std::wstring log = GetLogPath();
    if (!log.empty()) DeleteFileW(log.c_str());
    m_initialized = FALSE;
    GetVSUName();
    GetVSUProductName();
    m_packageInfoUrl = DefaultPackageInfoURL();
    m_currentVersion = GetCurrentVersion();
    m_savedSpeedLimit = 0;
    m_packagesGzUrl = DefaultPackagesGzURL(m_strPlatformName.Get());
}

CVRUpdateUtil::~CVRUpdateUtil() {
    CloseVSU();
    m_query.Join();
    m_download.Join();
    // The product callbacks of a service that let the grace run out may still come.
    if (m_download.ServiceMayCallBack())
        static_cast<void>(m_progress.release());
    else
        m_mapProgress.Clear();
}

void CVRUpdateUtil::GetVSUName() {
    MachineKey key(RegistryKeys::kOrvane);
    m_strPlatformName.Set(key.registry.ReadString(L"VSU_NAME", L""));
    WriteLog(L"GetVSUName:%s", m_strPlatformName.Get().c_str());
}

void CVRUpdateUtil::GetVSUProductName() {
    MachineKey key(RegistryKeys::kOrvane);
    m_strProductName.Set(key.registry.ReadString(L"VSU_PRODUCT", L""));
    WriteLog(L"GetVSUProductName:%s", m_strProductName.Get().c_str());
}

std::wstring CVRUpdateUtil::GetCurrentVersion() {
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

bool CVRUpdateUtil::IsOrvaneAutoUpgradeEnabled() {
    MachineKey key(RegistryKeys::kOrvane);
    return key.registry.GetEnableAutoUpgrade() != 0;
}

std::wstring CVRUpdateUtil::GetInstallPath() {
    MachineKey key(RegistryKeys::kUpdater);
    return key.registry.ReadString(L"InstallPath", L"");
}

std::wstring CVRUpdateUtil::DefaultPackagesGzURL(const std::wstring& platform) {
    std::wstring path = L"/file_system/apt_repository/dists/";
    path += platform;
    path += L"/released/binary-i386/Packages.gz";
    return ServerUrl(path);
}

std::wstring CVRUpdateUtil::DefaultPackageInfoURL() {
    return ServerUrl(L"/VCDN_SN/?Mod=XMLInfo&op=vluinfo&ver=2.0&fileid={BTID}");
}

// The defaults apply only when the platform's key is missing; a key without
// the value gives an empty URL.
std::wstring CVRUpdateUtil::GetPackagesGzURL() {
    std::wstring platform = m_strPlatformName.Get();
    MachineKey key(PlatformKey(platform));
    if (!key.opened) return DefaultPackagesGzURL(platform);
    return key.registry.ReadString(L"PackagesGzURL", L"");
}

std::wstring CVRUpdateUtil::GetPackageInfoURL() {
    MachineKey key(PlatformKey(m_strPlatformName.Get()));
    if (!key.opened) return DefaultPackageInfoURL();
    return key.registry.ReadString(L"PackageInfoURL", L"");
}

bool CVRUpdateUtil::LoadVSUApi(const std::wstring& path, VSUApiTable& table) { return table.Load(path); }

bool CVRUpdateUtil::LoadVSUClient(const std::wstring& path, VSUClientTable& table) { return table.Load(path); }

void CVRUpdateUtil::SetPlatformAutoUpgrade(int enable) {
    MachineKey orvane(RegistryKeys::kOrvane);
    std::wstring platform = orvane.registry.ReadString(L"VSU_NAME", L"");
    std::wstring installPath = GetInstallPath();
    if (platform.empty() || installPath.empty()) return;
    VSUApiTable api;
    if (!LoadVSUApi(installPath + L"\\VSUAPI.dll", api)) {
        LogFailure(L"SetPlatformAutoUpgrade: loading VSUAPI.dll", GetLastError());
        return;
    }
    ModuleHandle library(api.hModule);
    api.PlatformEnableUpgrade(platform.c_str(), enable);
}

bool CVRUpdateUtil::InitVSU() {
    m_orvaneAutoUpgrade = IsOrvaneAutoUpgradeEnabled();
    if (m_orvaneAutoUpgrade) SetPlatformAutoUpgrade(0);

    BOOL loadApi = FALSE, loadClient = FALSE;
    int registered = 0;
    bool result = false;
    std::wstring installPath = GetInstallPath();
    if (!installPath.empty()) {
        loadApi = LoadVSUApi(installPath + L"\\VSUAPI.dll", m_api);
        loadClient = LoadVSUClient(installPath + L"\\VSUClient.dll", m_client);
        if (loadApi && loadClient) {
            m_packagesGzUrl = GetPackagesGzURL();
            m_packageInfoUrl = GetPackageInfoURL();
            std::wstring platform = m_strPlatformName.Get();
            registered = m_api.PlatformRegster(platform.c_str(), m_packagesGzUrl.c_str(), m_packageInfoUrl.c_str());
            if (registered) {
                m_api.PlatformEnableUpgrade(platform.c_str(), 0);
                m_api.PlatformEnableUpgrade(kProtoPlatform, 0);
                m_savedSpeedLimit = m_api.PlatformGetSpeedLimit(platform.c_str());
                m_api.PlatformSetSpeedLimit(platform.c_str(), -1);
                result = true;
            }
        }
    }
    WriteLog(L"InitVSU bLoadAPI:%d, bLoadClient:%d, bReg:%d, result:%d", loadApi, loadClient, registered,
             result ? 1 : 0);
    m_initialized = result;
    return result;
}

void CVRUpdateUtil::CloseVSU() {
    if (m_orvaneAutoUpgrade) SetPlatformAutoUpgrade(1);
    if (!m_bInitialized) return;
    QueryStop();
    DownloadStop();
    // A stop that came while a worker was still starting returns at once;
    // the service is touched only once both workers have ended.
    m_query.Join();
    m_download.Join();
    std::wstring platform = m_strPlatformName.Get();
    m_api.PlatformSetSpeedLimit(platform.c_str(), m_savedSpeedLimit);
    m_api.PlatformEnableUpgrade(kProtoPlatform, 1);
    m_initialized = FALSE;
    WriteLog(L"Run CloseVSU");
}
