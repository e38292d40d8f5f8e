#pragma once
#include <string>

#include "ServiceText.h"

// The updater's settings, from the machine hive's 32-bit view: how the
// service names Orvane and the installed version, read once for the run;
// the readers give every other value afresh, with its default.
class UpdateSettings {
public:
    // Reads the names and the installed version, each with its log line.
    UpdateSettings();

    const ServiceNames& Names() const { return m_names; }
    const std::wstring& CurrentVersion() const { return m_currentVersion; }

    // VSU_NAME, VSU_PRODUCT: logged as they are read.
    static std::wstring GetVSUName();
    static std::wstring GetVSUProductName();
    // VSU_NAME without a log line.
    static std::wstring ReadVSUName();
    // DisplayVersion of the first Uninstall entry that names Orvane; logged.
    static std::wstring GetCurrentVersion();
    static bool IsOrvaneAutoUpgradeEnabled();
    static std::wstring GetInstallPath();
    static std::wstring GetPackagesGzURL(const std::wstring& platform);
    static std::wstring GetPackageInfoURL(const std::wstring& platform);
    static std::wstring DefaultPackagesGzURL(const std::wstring& platform);
    static std::wstring DefaultPackageInfoURL();

private:
    ServiceNames m_names;
    std::wstring m_currentVersion;
};
