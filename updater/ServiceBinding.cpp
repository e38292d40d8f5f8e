#include "ServiceBinding.h"

#include "FailureLog.h"
#include "UpdateLog.h"
#include "UpdateSettings.h"
#include "WinHandle.h"

namespace {
constexpr wchar_t kProtoPlatform[] = L"ProtoVSU01";
}  // namespace

ServiceBinding::ServiceBinding(const std::wstring& platform)
    : m_platform(platform),
      m_packagesGzUrl(UpdateSettings::DefaultPackagesGzURL(platform)),
      m_packageInfoUrl(UpdateSettings::DefaultPackageInfoURL()) {}

bool ServiceBinding::LoadVSUApi(const std::wstring& path, VSUApiTable& table) { return table.Load(path); }

bool ServiceBinding::LoadVSUClient(const std::wstring& path, VSUClientTable& table) { return table.Load(path); }

void ServiceBinding::SetPlatformAutoUpgrade(int enable) {
    std::wstring platform = UpdateSettings::ReadVSUName();
    std::wstring installPath = UpdateSettings::GetInstallPath();
    if (platform.empty() || installPath.empty()) return;
    VSUApiTable api;
    if (!LoadVSUApi(installPath + L"\\VSUAPI.dll", api)) {
        LogFailure(L"SetPlatformAutoUpgrade: loading VSUAPI.dll", GetLastError());
        return;
    }
    ModuleHandle library(api.hModule);
    api.PlatformEnableUpgrade(platform.c_str(), enable);
}

bool ServiceBinding::Bind() {
    m_orvaneAutoUpgrade = UpdateSettings::IsOrvaneAutoUpgradeEnabled();
    if (m_orvaneAutoUpgrade) SetPlatformAutoUpgrade(0);

    BOOL loadApi = FALSE, loadClient = FALSE;
    int registered = 0;
    bool result = false;
    std::wstring installPath = UpdateSettings::GetInstallPath();
    if (!installPath.empty()) {
        loadApi = LoadVSUApi(installPath + L"\\VSUAPI.dll", m_api);
        loadClient = LoadVSUClient(installPath + L"\\VSUClient.dll", m_client);
        if (loadApi && loadClient) {
            m_packagesGzUrl = UpdateSettings::GetPackagesGzURL(m_platform);
            m_packageInfoUrl = UpdateSettings::GetPackageInfoURL(m_platform);
            const wchar_t* platform = m_platform.c_str();
            registered = m_api.PlatformRegster(platform, m_packagesGzUrl.c_str(), m_packageInfoUrl.c_str());
            if (registered) {
                m_api.PlatformEnableUpgrade(platform, 0);
                m_api.PlatformEnableUpgrade(kProtoPlatform, 0);
                m_savedSpeedLimit = m_api.PlatformGetSpeedLimit(platform);
                m_api.PlatformSetSpeedLimit(platform, -1);
                result = true;
            }
        }
    }
    WriteLog(L"InitVSU bLoadAPI:%d, bLoadClient:%d, bReg:%d, result:%d", loadApi, loadClient, registered,
             result ? 1 : 0);
    m_bound = result;
    return result;
}

void ServiceBinding::RestoreAutoUpgrade() const {
    if (m_orvaneAutoUpgrade) SetPlatformAutoUpgrade(1);
}

void ServiceBinding::Unbind() {
    m_api.PlatformSetSpeedLimit(m_platform.c_str(), m_savedSpeedLimit);
    m_api.PlatformEnableUpgrade(kProtoPlatform, 1);
    m_bound = FALSE;
}
