#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <optional>

#include "CWorkerThread.h"
#include "ProgressTable.h"
#include "ServiceText.h"
#include "VSUTypes.h"

class ServiceBinding;

// The package download: the service downloads, a worker waits for its end,
// and the product callbacks, given the progress table as their context,
// gather the progress and keep the running total there. The end report is
// given the download's event, which it sets; the download's begin is given
// nothing and needs nothing.
class PackageDownloadJob final : private CWorkerThread::Job {
public:
    PackageDownloadJob(const ServiceBinding& binding, const ServiceNames& names);

    // Starts the download, the count at 0; true also when one runs already.
    bool Start() { return m_worker.Launch(); }
    // The service's answer to the stop, 0 when it was not asked.
    int Stop() { return m_worker.Stop(); }

    // Connected and not yet ended: before that a stop only keeps the
    // download from starting, and returns at once.
    const std::atomic<BOOL>& Running() const { return m_running; }
    CWorkerThread& Worker() { return m_worker; }
    const CWorkerThread& Worker() const { return m_worker; }
    // Bytes downloaded: the sum over the products at the last progress report.
    const std::atomic<uint64_t>& Downloaded() const { return m_progress.Downloaded(); }
    const ProgressTable& Progress() const { return m_progress; }

private:
    void Starting() override;
    void Connected() override;
    std::optional<int> AskServiceToStop() override;
    bool UnderWay() const override { return m_running != FALSE; }
    void Ended() override { m_running = FALSE; }

    static void VSU_CALL DownloadBegin(void* context);
    static void VSU_CALL ProductBegin(void* context, const wchar_t* platform, const wchar_t* product, uint64_t size,
                                      const wchar_t* text1, const wchar_t* text2, uint32_t value, const wchar_t* text3);
    static void VSU_CALL ProductProgress(void* context, const wchar_t* platform, const wchar_t* product, uint64_t done);
    static void VSU_CALL ProductEnd(void* context, const wchar_t* platform, const wchar_t* product, uint64_t size);
    static void VSU_CALL DownloadEnd(void* context);

    const ServiceBinding& m_binding;
    const ServiceNames m_names;
    ProgressTable m_progress;
    // The worker is connected: from then on a stop asks the service, even
    // once its download call has come back.
    std::atomic<BOOL> m_connected{FALSE};
    std::atomic<BOOL> m_running{FALSE};
    CWorkerThread m_worker;  // last: its thread ends before the rest goes
};
