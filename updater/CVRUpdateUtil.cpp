/*
 * Ties the settings, the service binding and the two jobs into one session and sets the order in
 * which they start and end. Calls that concern a job are passed on to its worker thread.
 */
#include "CVRUpdateUtil.h"

#include "UpdateLog.h"

namespace {
HANDLE MakeQuitEvent() {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event) WriteLog(L"Failed to create global event for querier quiting.");
    return event;
}
}  // namespace

CVRUpdateUtil::CVRUpdateUtil()
    : m_hQuitEvent(MakeQuitEvent()),
      m_settings(SettingsOfANewRun()),
      m_binding(m_settings),
      m_query(std::make_unique<VersionQueryJob>(m_binding, m_settings.Names(), m_settings.CurrentVersion(),
                                                m_hQuitEvent.Get())),
      m_download(std::make_unique<PackageDownloadJob>(m_binding, m_settings.Names())) {}

// Static because it runs while the members are still being initialised. The old log must be
// deleted before UpdateSettings is constructed, or lines logged there would be lost with it.
UpdateSettings CVRUpdateUtil::SettingsOfANewRun() {
    std::wstring log = GetLogPath();
    if (!log.empty()) DeleteFileW(log.c_str());
    return UpdateSettings();
}

CVRUpdateUtil::~CVRUpdateUtil() {
    CloseVSU();
    Retire(m_query);
    Retire(m_download);
}

template <class Job>
void CVRUpdateUtil::Retire(std::unique_ptr<Job>& job) {
    job->Worker().Join();
    // Read after the join, when the thread can no longer change the job. Releasing leaks the job
    // on purpose and leaves the pointer null.
    if (job->Worker().ServiceMayCallBack()) static_cast<void>(job.release());
}

CWorkerThread& CVRUpdateUtil::Worker(EngineJob job) {
    return job == EngineJob::Query ? m_query->Worker() : m_download->Worker();
}

void CVRUpdateUtil::SetListener(HWND window) {
    for (EngineJob job : {EngineJob::Query, EngineJob::Download})
        Worker(job).SetListener(window, UM_JOB_ENDED, static_cast<WPARAM>(job));
}

void CVRUpdateUtil::RemoveListener(HWND window) {
    for (EngineJob job : {EngineJob::Query, EngineJob::Download}) Worker(job).RemoveListener(window);
}

void CVRUpdateUtil::SetStopGrace(DWORD milliseconds) {
    m_query->Worker().SetStopGrace(milliseconds);
    m_download->Worker().SetStopGrace(milliseconds);
}

void CVRUpdateUtil::CloseVSU() {
    // Comes before the check, so it also runs when the service was never bound.
    m_binding.RestoreAutoUpgrade();
    if (!m_bInitialized) return;
    // The stops run one after the other, each with its own grace: at 10000 ms, two silent jobs
    // take about 20 seconds. A stop can return without joining, hence the joins below.
    QueryStop();
    DownloadStop();
    // The service is touched only once both workers have ended; the windows
    // left answer meanwhile.
    m_query->Worker().Join();
    m_download->Worker().Join();
    m_binding.Unbind();
    WriteLog(L"Run CloseVSU");
}
