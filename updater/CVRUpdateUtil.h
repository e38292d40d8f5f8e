#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "DownloadFolder.h"
#include "EngineMessages.h"
#include "InstallerLauncher.h"
#include "PackageDownloadJob.h"
#include "ServiceBinding.h"
#include "UpdateSettings.h"
#include "VersionQueryJob.h"
#include "WinHandle.h"

// The update session: one per run, made by the main flow and destroyed last.
// It owns the settings, the service binding and the query and download jobs,
// and offers the dialogs what they start, stop and read under the names
// they know.
class CVRUpdateUtil {
public:
    // Restarts the log and reads the settings.
    CVRUpdateUtil();
    // Unbinds; a job whose service may still call back stays for good.
    virtual ~CVRUpdateUtil();
    CVRUpdateUtil(const CVRUpdateUtil&) = delete;
    CVRUpdateUtil& operator=(const CVRUpdateUtil&) = delete;

    // Binding to the updater service; the result is kept in m_bInitialized.
    bool InitVSU() { return m_binding.Bind(); }
    // Stops both jobs, waits for them, then unbinds.
    void CloseVSU();

    bool QueryVRSVer() { return m_query->Start(); }
    bool IsNewVersionAvailable() const { return m_query->IsNewVersionAvailable(); }
    // Stop and wait for the end (the grace included): for the session's end
    // and callers without windows on the screen.
    int QueryStop() { return m_query->Stop(); }
    bool DownLoadPackage() { return m_download->Start(); }
    int DownloadStop() { return m_download->Stop(); }
    // The stop the dialogs ask for: it returns at once, and when a thread is
    // left to end, UM_JOB_ENDED tells the listener, or the grace runs out
    // first (StopGraceOver).
    CWorkerThread::StopRequest RequestStop(EngineJob job) { return Worker(job).RequestStop(); }
    // The grace of the job's stop ran out: the thread is released, and the
    // job abandoned to the service that may still call into it.
    void StopGraceOver(EngineJob job) { Worker(job).StopGraceOver(); }
    bool JobBusy(EngineJob job) { return Worker(job).IsBusy(); }
    // How long a stop of either job waits for the service's end report
    // (CWorkerThread::kStopGrace unless a test shortens it).
    void SetStopGrace(DWORD milliseconds);
    DWORD StopGrace() const { return m_query->Worker().StopGrace(); }
    // The window told of the jobs' ends (UM_JOB_ENDED); it goes before its window does.
    void SetListener(HWND window);
    void RemoveListener(HWND window);

    void CleanDownloadPath() const { DownloadFolder::Clean(m_settings.Names().platform); }
    std::wstring GetDownloadPath() const { return DownloadFolder::PathOf(m_settings.Names().platform); }
    bool LaunchElevator() const { return InstallerLauncher::LaunchElevator(m_settings.Names()); }
    HANDLE QuitEvent() const { return m_hQuitEvent.Get(); }

    const VersionQueryJob& Query() const { return *m_query; }
    const PackageDownloadJob& Download() const { return *m_download; }

private:
    // Every line of a run goes to a new log, the settings' own first.
    static UpdateSettings SettingsOfANewRun();
    // Waits for the job's thread; a job whose service may still call back
    // into its state (its event, its table, its versions) is left alive for good.
    template <class Job>
    static void Retire(std::unique_ptr<Job>& job);
    CWorkerThread& Worker(EngineJob job);

    // Set when the query is stopped, never reset: the release notes' fetch gives up.
    WinHandle m_hQuitEvent;
    const UpdateSettings m_settings;
    ServiceBinding m_binding;
    std::unique_ptr<VersionQueryJob> m_query;
    std::unique_ptr<PackageDownloadJob> m_download;

public:
    // The session's state under its own names, for reading: the pieces that
    // own it and the service's callbacks change it.
    const std::wstring& m_strPlatformName = m_settings.Names().platform;
    const std::wstring& m_strProductName = m_settings.Names().product;
    const std::wstring& m_strCurrentVersion = m_settings.CurrentVersion();
    const std::atomic<BOOL>& m_bInitialized = m_binding.Bound();  // set by InitVSU, cleared by CloseVSU
    const BOOL& m_bOrvaneAutoUpgrade = m_binding.OrvaneAutoUpgrade();
    const int& m_nSavedSpeedLimit = m_binding.SavedSpeedLimit();
    const std::wstring& m_strPackagesGzURL = m_binding.PackagesGzURL();
    const std::wstring& m_strPackageInfoURL = m_binding.PackageInfoURL();
    const SharedString& m_strNewVersion = m_query->NewVersion();
    const std::atomic<uint64_t>& m_ullNewSize = m_query->NewSize();
    const std::atomic<BOOL>& m_bQueryFinished = m_query->Worker().Finished();
    const std::atomic<BOOL>& m_bQueryRunning = m_query->Worker().Running();
    const std::atomic<BOOL>& m_bQueryReturned = m_query->Returned();
    const std::atomic<BOOL>& m_bQueryStop = m_query->Worker().Stopping();
    const std::atomic<uint64_t>& m_ullDownloaded = m_download->Downloaded();
    const std::atomic<BOOL>& m_bDownloadFinished = m_download->Worker().Finished();
    const std::atomic<BOOL>& m_bDownloadRunning = m_download->Running();
    const std::atomic<BOOL>& m_bDownloadStop = m_download->Worker().Stopping();
    const ProgressTable& m_mapProgress = m_download->Progress();
};
