#pragma once
#include <windows.h>

#include <string>

#include "ServiceText.h"
#include "releasenotes/ReleaseNotesSettings.h"

// The updater's settings: every registry value the updater reads is read
// here, from the machine hive's 32-bit view, each with its default. How the
// service names Orvane and the installed version are read once for the run;
// every other value is read afresh when it is asked for, by the step that
// uses it. A key that is missing gives the defaults of its values: no value
// is ever read from the root of the hive.
class UpdateSettings {
public:
    // Reads the names and the installed version, each with its log line.
    UpdateSettings();

    const ServiceNames& Names() const { return m_names; }
    const std::wstring& CurrentVersion() const { return m_currentVersion; }

    // What binding the service reads, afresh at every call.
    // VSU_NAME without a log line.
    std::wstring ReadVSUName() const;
    // EnableAutoUpgrade nonzero; on when the key or the value is missing.
    bool IsOrvaneAutoUpgradeEnabled() const;
    std::wstring GetInstallPath() const;
    // The package URLs of the run's platform. The defaults apply only when
    // the platform's key is missing; a key without the value gives an empty URL.
    std::wstring GetPackagesGzURL() const;
    std::wstring GetPackageInfoURL() const;
    std::wstring DefaultPackagesGzURL() const;
    static std::wstring DefaultPackageInfoURL();

    // What the release notes take, for the platform they are given: read
    // here when the query fetches them, and handed to the fetch as one value.
    static ReleaseNotesSettings GetReleaseNotesSettings(const std::wstring& platform);
    // RetryWait: the downloader's pause between attempts, in milliseconds.
    static DWORD GetRetryWait(const std::wstring& platform);
    // VDRSURL: the notes' URL template.
    static std::wstring GetVDRSURL(const std::wstring& platform);
    static std::wstring DefaultVDRSURL();
    // Version of the updater's key, the notes' reference version; empty when missing.
    static std::wstring GetReferenceVersion();

    // The run's values as construction reads them, each logged.
    static std::wstring GetVSUName();
    static std::wstring GetVSUProductName();
    // DisplayVersion of the first Uninstall entry that names Orvane.
    static std::wstring GetCurrentVersion();

private:
    ServiceNames m_names;
    std::wstring m_currentVersion;
};
