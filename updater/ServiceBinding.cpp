/*
 * Connects the session to the updater service and changes its upgrade and speed settings for that
 * time. Bind loads both libraries from the install folder, registers the platform, switches
 * automatic upgrades off and sets another speed limit. Unbind puts the limit and one upgrade
 * switch back through the same loaded table, so it belongs after a Bind that returned true.
 * RestoreAutoUpgrade stands apart: it loads VSUAPI.dll anew and does not depend on Bind's success.
 */
#include "ServiceBinding.h"

#include "FailureLog.h"
#include "UpdateLog.h"
#include "UpdateSettings.h"

namespace {
constexpr wchar_t kProtoPlatform[] = L"ProtoVSU01";

void LogServiceLibraryFailure(const ServiceLibraryFailure& failure) {
    LogFailure(failure.step.c_str(), failure.error);
    // Error 126 also means that a library it needs was not found.
    if (!failure.missing.empty()) {
        // Set again for the Err field of this second line, since writing the first may have
        // changed it.
        SetLastError(failure.error);
        WriteLog(L"%s needs %s, found neither beside it nor in the system folder", failure.library.c_str(),
                 failure.missing.c_str());
    }
}
}  // namespace

ServiceBinding::ServiceBinding(const UpdateSettings& settings)
    : m_settings(settings),
      m_platform(settings.Names().platform),
      m_packagesGzUrl(settings.DefaultPackagesGzURL()),
      m_packageInfoUrl(UpdateSettings::DefaultPackageInfoURL()) {}

ServiceBinding::~ServiceBinding() {
    // Code of the libraries may still run: a service that ignored a stop
    // calls back on its own threads after the session is gone.
    m_api.KeepLoaded();
    m_client.KeepLoaded();
}

bool ServiceBinding::LoadVSUApi(const std::wstring& path, VSUApiTable& table, ServiceLibraryFailure* failure) {
    return table.Load(path, failure);
}

bool ServiceBinding::LoadVSUClient(const std::wstring& path, VSUClientTable& table, ServiceLibraryFailure* failure) {
    return table.Load(path, failure);
}

// Uses a table of its own instead of m_api, so it can run before Bind has loaded anything.
void ServiceBinding::SetPlatformAutoUpgrade(int enable) const {
    std::wstring platform = m_settings.ReadVSUName();
    std::wstring installPath = m_settings.GetInstallPath();
    if (platform.empty() || installPath.empty()) return;
    VSUApiTable api;  // freed again when the call is done
    ServiceLibraryFailure failure;
    if (!LoadVSUApi(installPath + L"\\VSUAPI.dll", api, &failure)) {
        LogFailure(L"SetPlatformAutoUpgrade: loading VSUAPI.dll", failure.error);
        return;
    }
    api.PlatformEnableUpgrade(platform.c_str(), enable);
}

bool ServiceBinding::Bind() {
    m_orvaneAutoUpgrade = m_settings.IsOrvaneAutoUpgradeEnabled();
    if (m_orvaneAutoUpgrade) SetPlatformAutoUpgrade(0);

    BOOL loadApi = FALSE, loadClient = FALSE;
    int registered = 0;
    bool result = false;
    std::wstring installPath = m_settings.GetInstallPath();
    if (!installPath.empty()) {
        // Which library, or which of its names, is missing: the flags of
        // the line below say only that one is.
        ServiceLibraryFailure apiFailure, clientFailure;
        loadApi = LoadVSUApi(installPath + L"\\VSUAPI.dll", m_api, &apiFailure);
        if (!loadApi) LogServiceLibraryFailure(apiFailure);
        // Tried even when the first library failed, so that one run logs what is wrong with both.
        loadClient = LoadVSUClient(installPath + L"\\VSUClient.dll", m_client, &clientFailure);
        if (!loadClient) LogServiceLibraryFailure(clientFailure);
        if (loadApi && loadClient) {
            // Until here the URLs are the constructor's defaults, and they stay so when a library
            // fails to load.
            m_packagesGzUrl = m_settings.GetPackagesGzURL();
            m_packageInfoUrl = m_settings.GetPackageInfoURL();
            const wchar_t* platform = m_platform.c_str();
            registered = m_api.PlatformRegster(platform, m_packagesGzUrl.c_str(), m_packageInfoUrl.c_str());
            if (registered) {
                m_api.PlatformEnableUpgrade(platform, 0);
                m_api.PlatformEnableUpgrade(kProtoPlatform, 0);
                // Read before the limit is changed; the other way round, Unbind would put back -1.
                m_savedSpeedLimit = m_api.PlatformGetSpeedLimit(platform);
                m_api.PlatformSetSpeedLimit(platform, -1);
                result = true;
            }
        }
    }
    WriteLog(L"InitVSU bLoadAPI:%d, bLoadClient:%d, bReg:%d, result:%d", loadApi, loadClient, registered,
             result ? 1 : 0);
    // Reached on every path, so a failed Bind also clears the mark of an earlier one.
    m_bound = result;
    return result;
}

// Goes by the flag Bind stored, so an upgrade that was off beforehand stays off.
void ServiceBinding::RestoreAutoUpgrade() const {
    if (m_orvaneAutoUpgrade) SetPlatformAutoUpgrade(1);
}

// Without an earlier successful Bind, the saved limit would still be its initial 0 and go to the
// service as such. The platform's own upgrade switch is left to RestoreAutoUpgrade.
void ServiceBinding::Unbind() {
    m_api.PlatformSetSpeedLimit(m_platform.c_str(), m_savedSpeedLimit);
    m_api.PlatformEnableUpgrade(kProtoPlatform, 1);
    m_bound = FALSE;
}
