/*
 * Runs a package download on a worker thread, which waits until the service reports the end.
 * Starting resets the state; Connected hands the service the callbacks and then blocks on the
 * worker's event, which DownloadEnd sets. Of the job's state, the product callbacks touch only the
 * progress table they get as context, while a stop reaches the service through AskServiceToStop.
 * The stop request also decides the outcome: with it set, the table is emptied at the end.
 */
#include "PackageDownloadJob.h"

#include "ServiceBinding.h"
#include "UpdateLog.h"

PackageDownloadJob::PackageDownloadJob(const ServiceBinding& binding, const ServiceNames& names)
    : m_binding(binding),
      m_names(names),
      m_progress(names),
      m_worker({L"DownloadProcess", L"DownLoadPackage create thread failed", L"DownloadStop"}, binding, *this) {}

void PackageDownloadJob::Starting() {
    m_progress.RestartCount();
    // The flag outlives a download, since Ended clears only m_running. Without this reset, a stop
    // during the next connecting would ask the service to stop a download it does not have yet.
    m_connected = FALSE;
}

void PackageDownloadJob::Connected() {
    m_connected = TRUE;
    m_running = TRUE;
    m_progress.Clear();
    const wchar_t* platform = m_names.platform.c_str();
    WriteLog(L"Download: m_strPlatformName=%s", platform);
    int result = 0;
    // A stop that came while connecting: the service has nothing to stop yet.
    if (!m_worker.StopRequested()) {
        HANDLE event = m_worker.Event();
        // The contexts of the interface: nothing for the begin, the table for
        // the product reports, the event for the end and the errors.
        ProgressTable* table = &m_progress;
        m_binding.Client().VSUDownloadProducts(platform, m_names.product.c_str(), DownloadBegin, nullptr, ProductBegin,
                                               table, ProductProgress, table, ProductEnd, table, DownloadEnd, event,
                                               ErrorHandler, event);
        WaitForSingleObject(event, INFINITE);
        WriteLog(L"Download event Ok");
        // A stop that arrives after the end report but before this read still counts, so the
        // entries of that download go too.
        result = m_worker.StopRequested() ? 0 : 1;
    }
    WriteLog(L"DownloadProcess Download res:%d", result);
    // A stopped download leaves no entries.
    if (result == 0) m_progress.Clear();
}

// No value, as opposed to an answer of 0, says that the service was not asked.
std::optional<int> PackageDownloadJob::AskServiceToStop() {
    if (!m_connected) return std::nullopt;
    int result = m_binding.Client().VSUStopDownload(m_names.platform.c_str());
    WriteLog(L"DownloadStop bRet:%d", result);
    return result;
}

void VSU_CALL PackageDownloadJob::DownloadBegin(void*) { WriteLog(L"DownloadBegin"); }

void VSU_CALL PackageDownloadJob::ProductBegin(void* context, const wchar_t* platform, const wchar_t* product,
                                               uint64_t size, const wchar_t* text1, const wchar_t* text2, uint32_t,
                                               const wchar_t* text3) {
    WriteLog(L"ProductBegin");
    auto* table = static_cast<ProgressTable*>(context);
    if (!table || !table->Names().IsOrvane(platform, product)) return;
    ProgressEntry entry;
    // IsOrvane has refused null names, so product can be copied here.
    entry.product = product;
    entry.text1 = text1 ? text1 : L"";
    entry.text2 = text2 ? text2 : L"";
    entry.text3 = text3 ? text3 : L"";
    entry.size = size;
    table->Begin(entry);
    WriteLog(L"ProductBegin: platform:%s  product:%s", table->Names().platform.c_str(), table->Names().product.c_str());
}

void VSU_CALL PackageDownloadJob::ProductProgress(void* context, const wchar_t*, const wchar_t* product,
                                                  uint64_t done) {
    // A product without an entry changes no done value, but the sum is still taken anew.
    if (auto* table = static_cast<ProgressTable*>(context)) table->Progress(product, done);
}

void VSU_CALL PackageDownloadJob::ProductEnd(void* context, const wchar_t* platform, const wchar_t* product,
                                             uint64_t size) {
    WriteLog(L"ProductEnd");
    // A null or unknown product is left to the table, which ignores it.
    if (auto* table = static_cast<ProgressTable*>(context)) table->End(product, size);
    WriteLog(L"ProductEnd: platform:%s  product:%s  size:%llu", LogText(platform), LogText(product),
             static_cast<unsigned long long>(size));
}

void VSU_CALL PackageDownloadJob::DownloadEnd(void* context) {
    WriteLog(L"DownloadEnd");
    // Releases the wait in Connected.
    if (context) SetEvent(static_cast<HANDLE>(context));
}
