#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "CWorkerThread.h"
#include "ServiceText.h"
#include "SharedString.h"
#include "VSUTypes.h"

class ServiceBinding;

// The version query: a worker asks the service about the platform and waits
// for the end of its answer. The service gives the begin and the product
// reports no context: they go to the query this process runs (one at a time,
// like the versions they leave). The end report and the errors get the
// query's event, which the end sets. For a newer version the worker then
// fetches the release notes, before the query counts as finished.
class VersionQueryJob final : private CWorkerThread::Job {
public:
    // names, currentVersion: the run's settings. quitEvent: the session's;
    // a stop sets it, which cuts the release notes' fetch short.
    VersionQueryJob(const ServiceBinding& binding, const ServiceNames& names, const std::wstring& currentVersion,
                    HANDLE quitEvent);
    // From now on the reports without a context belong to no query.
    ~VersionQueryJob();
    VersionQueryJob(const VersionQueryJob&) = delete;
    VersionQueryJob& operator=(const VersionQueryJob&) = delete;

    // Starts the query; true also when one runs already.
    bool Start();
    // The service's answer to the stop, 0 when it was not asked.
    int Stop() { return m_worker.Stop(); }
    // Not stopped, and the reported version is newer than the installed one.
    bool IsNewVersionAvailable() const;
    // Four dotted components of at most 255, the first in the top byte; a
    // larger component makes the whole value 0.
    static uint32_t ParseVersion(const std::wstring& text);

    CWorkerThread& Worker() { return m_worker; }
    const CWorkerThread& Worker() const { return m_worker; }
    // The version and size of the last matching report.
    const SharedString& NewVersion() const { return m_newVersion; }
    const std::atomic<uint64_t>& NewSize() const { return m_newSize; }
    // The service's query call has come back.
    const std::atomic<BOOL>& Returned() const { return m_returned; }

private:
    void Starting() override;
    void Connected() override;
    void Disconnected() override;
    std::optional<int> AskServiceToStop() override;
    void StopAsked() override;

    static void VSU_CALL QueryBegin(void* context);
    static void VSU_CALL QueryProduct(void* context, const wchar_t* platform, const wchar_t* product, uint32_t kind,
                                      uint64_t size, const wchar_t* version, const wchar_t* title);
    static void VSU_CALL QueryEnd(void* context);

    // The query that the reports without a context go to: the job whose run
    // started last, until it goes. A job kept for good because its service
    // may still call back (CVRUpdateUtil::Retire) stays it. A report is
    // handled under the lock, so the job cannot go while one is under way.
    static std::mutex s_currentLock;
    static VersionQueryJob* s_current;

    const ServiceBinding& m_binding;
    const ServiceNames m_names;
    const std::wstring m_currentVersion;
    const HANDLE m_quitEvent;
    SharedString m_newVersion;
    std::atomic<uint64_t> m_newSize{0};
    std::atomic<BOOL> m_returned{FALSE};
    bool m_answered = false;  // the worker's, between its two parts
    CWorkerThread m_worker;   // last: its thread ends before the rest goes
};
