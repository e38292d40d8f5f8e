// The package download of the update session: the service downloads, a
// worker waits for its end, the product callbacks gather the progress.
#include "CVRUpdateUtil.h"
#include "ServiceText.h"
#include "UpdateLog.h"

// Returns true while a download is already busy, without touching its count; false means not
// initialized or no thread.
bool CVRUpdateUtil::DownLoadPackage() {
    if (!m_bInitialized) return false;
    if (m_download.IsBusy()) return true;
    // Reset before the worker starts, so that it cannot wipe out a first progress report.
    m_ullDownloaded = 0;
    if (m_download.Start()) return true;
    m_download.finished = TRUE;
    WriteLog(L"DownLoadPackage create thread failed");
    return false;
}

// Runs one download to its end. The entries stay in the table after result 1 and are cleared after
// 0, so a stopped download leaves none.
void CVRUpdateUtil::DownloadConnected() {
    m_download.running = TRUE;
    m_mapProgress.Clear();
    int result = RunDownload();
    WriteLog(L"DownloadProcess Download res:%d", result);
    if (result == 0) m_mapProgress.Clear();
}

// Returns 0 when a stop was asked for, before or during the download, and 1 otherwise. A 1 says
// only that the wait ended without a stop, since ErrorHandler just logs.
int CVRUpdateUtil::RunDownload() {
    m_mapProgress.Clear();
    std::wstring platform = m_strPlatformName.Get();
    std::wstring product = m_strProductName.Get();
    WriteLog(L"Download: m_strPlatformName=%s", platform.c_str());
    // A stop that came while connecting: the service has nothing to stop yet.
    if (m_bDownloadStop) return 0;
    HANDLE event = m_download.Event();
    // The event handle travels as a plain context pointer; DownloadEnd casts it back and sets it,
    // which ends the wait below.
    m_client.VSUDownloadProducts(platform.c_str(), product.c_str(), DownloadBegin, nullptr, ProductBegin,
                                 &m_mapProgress, ProductProgress, &m_mapProgress, ProductEnd, &m_mapProgress,
                                 DownloadEnd, event, ErrorHandler, event);
    WaitForSingleObject(event, INFINITE);
    WriteLog(L"Download event Ok");
    return m_bDownloadStop ? 0 : 1;
}

void VSU_CALL CVRUpdateUtil::DownloadBegin(void*) { WriteLog(L"DownloadBegin"); }

void VSU_CALL CVRUpdateUtil::ProductBegin(void* context, const wchar_t* platform, const wchar_t* product, uint64_t size,
                                          const wchar_t* text1, const wchar_t* text2, uint32_t, const wchar_t* text3) {
    WriteLog(L"ProductBegin");
    if (!IsOrvane(platform, product)) return;
    ProgressEntry entry;
    entry.product = product;
    // A wstring cannot be made from a null pointer, so a missing text becomes an empty one.
    entry.text1 = text1 ? text1 : L"";
    entry.text2 = text2 ? text2 : L"";
    entry.text3 = text3 ? text3 : L"";
    entry.size = size;
    if (context) static_cast<ProgressTable*>(context)->Begin(entry);
    WriteLog(L"ProductBegin: platform:%s  product:%s", m_strPlatformName.Get().c_str(), m_strProductName.Get().c_str());
}

// The platform is not looked at: the table counts only products that ProductBegin has entered.
void VSU_CALL CVRUpdateUtil::ProductProgress(void* context, const wchar_t*, const wchar_t* product, uint64_t done) {
    if (!context) return;
    m_ullDownloaded = static_cast<ProgressTable*>(context)->Progress(product, done);
}

void VSU_CALL CVRUpdateUtil::ProductEnd(void* context, const wchar_t* platform, const wchar_t* product, uint64_t size) {
    WriteLog(L"ProductEnd");
    // The total is not recomputed: it keeps the last progress report's sum.
    if (context) static_cast<ProgressTable*>(context)->End(product, size);
    WriteLog(L"ProductEnd: platform:%s  product:%s  size:%llu", LogText(platform), LogText(product),
             static_cast<unsigned long long>(size));
}

void VSU_CALL CVRUpdateUtil::DownloadEnd(void* context) {
    WriteLog(L"DownloadEnd");
    if (context) SetEvent(static_cast<HANDLE>(context));
}

// Returns the service's answer, or 0 when it was not asked.
int CVRUpdateUtil::DownloadStop() {
    if (!m_bInitialized) return 0;
    // Remembered even while the worker connects: it then skips the download.
    if (m_download.IsBusy()) m_download.stop = TRUE;
    if (!m_bDownloadRunning) return 0;
    // Set before the service is asked, so that RunDownload, once the end report wakes it, sees the
    // stop and returns 0.
    m_download.stop = TRUE;
    std::wstring platform = m_strPlatformName.Get();
    int result = m_client.VSUStopDownload(platform.c_str());
    WriteLog(L"DownloadStop bRet:%d", result);
    m_download.AwaitEndReport(L"DownloadStop");
    m_download.WaitWhileRunning();
    return result;
}
