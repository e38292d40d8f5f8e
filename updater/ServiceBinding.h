#pragma once
#include <windows.h>

#include <atomic>
#include <string>

#include "VSUApiTable.h"
#include "VSUClientTable.h"

class UpdateSettings;

// The binding to the updater service: its two libraries' entry points, the
// platform's registration and what binding changed on the service, which
// unbinding puts back. Nothing talks to the service unless it is bound.
class ServiceBinding {
public:
    // The settings are the session's and outlive the binding; the package
    // URLs start as the defaults of the run's platform.
    explicit ServiceBinding(const UpdateSettings& settings);
    // The libraries stay loaded.
    ~ServiceBinding();
    ServiceBinding(const ServiceBinding&) = delete;
    ServiceBinding& operator=(const ServiceBinding&) = delete;

    // Turns the platform's automatic upgrade off, loads the libraries and
    // registers the platform; logs the outcome, and first which library or
    // which of its names is missing. True: bound.
    bool Bind();
    // Turns the platform's automatic upgrade on again when Bind turned it off.
    void RestoreAutoUpgrade() const;
    // Puts back the speed limit and ProtoVSU01's automatic upgrade; only once
    // no worker talks to the service any more.
    void Unbind();

    static bool LoadVSUApi(const std::wstring& path, VSUApiTable& table, ServiceLibraryFailure* failure = nullptr);
    static bool LoadVSUClient(const std::wstring& path, VSUClientTable& table,
                              ServiceLibraryFailure* failure = nullptr);
    // With VSU_NAME and InstallPath read afresh; VSUAPI.dll is loaded for the
    // call alone.
    void SetPlatformAutoUpgrade(int enable) const;

    const VSUClientTable& Client() const { return m_client; }
    const std::atomic<BOOL>& Bound() const { return m_bound; }
    const int& SavedSpeedLimit() const { return m_savedSpeedLimit; }
    const std::wstring& PackagesGzURL() const { return m_packagesGzUrl; }
    const std::wstring& PackageInfoURL() const { return m_packageInfoUrl; }
    const BOOL& OrvaneAutoUpgrade() const { return m_orvaneAutoUpgrade; }

private:
    const UpdateSettings& m_settings;
    const std::wstring m_platform;
    VSUApiTable m_api;
    VSUClientTable m_client;
    std::atomic<BOOL> m_bound{FALSE};
    int m_savedSpeedLimit = 0;
    std::wstring m_packagesGzUrl;
    std::wstring m_packageInfoUrl;
    BOOL m_orvaneAutoUpgrade = FALSE;
};
