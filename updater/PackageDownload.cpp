// The package download of the update session: the service downloads, a
// worker waits for its end, the product callbacks gather the progress.
#include "CVRUpdateUtil.h"
#include "ServiceText.h"
#include "UpdateLog.h"

bool CVRUpdateUtil::DownLoadPackage() {
    if (!m_bInitialized) return false;
    if (m_hDownloadThread) {
        if (!m_bDownloadFinished) return true;
        JoinThread(m_hDownloadThread);
    }
    // Reset here rather than in the worker, so that a stop asked for while
    // the worker connects is not forgotten.
    m_bDownloadFinished = FALSE;
    m_bDownloadStop = FALSE;
    m_ullDownloaded = 0;
    HANDLE thread = CreateThread(nullptr, 0, DownloadProcess, this, 0, nullptr);
    if (!thread) {
        m_bDownloadFinished = TRUE;
        WriteLog(L"DownLoadPackage create thread failed");
        return false;
    }
    m_hDownloadThread.Reset(thread);
    return true;
}

DWORD WINAPI CVRUpdateUtil::DownloadProcess(LPVOID parameter) {
    auto* session = static_cast<CVRUpdateUtil*>(parameter);
    if (!session->m_hDownloadEvent) {
        if (HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
            session->m_hDownloadEvent = event;
            WriteLog(L"DownloadProcess create Event OK");
        }
    }
    if (session->m_bInitialized && session->m_hDownloadEvent && !session->m_bDownloadStop) {
        int connected = session->m_client.VSUConnectServer();
        WriteLog(L"DownloadProcess Connect Server stat:%d", connected);
        if (connected) {
            session->m_bDownloadRunning = TRUE;
            session->m_mapProgress.Clear();
            int result = session->RunDownload();
            WriteLog(L"DownloadProcess Download res:%d", result);
            if (result == 0) session->m_mapProgress.Clear();
            session->m_client.VSUDisconnectServer();
        }
    }
    session->m_bDownloadFinished = TRUE;
    if (HANDLE event = session->m_hDownloadEvent) ResetEvent(event);
    session->m_bDownloadRunning = FALSE;
    WriteLog(L"DownloadProcess finish");
    return 0;
}

int CVRUpdateUtil::RunDownload() {
    m_mapProgress.Clear();
    std::wstring platform = m_strPlatformName.Get();
    std::wstring product = m_strProductName.Get();
    WriteLog(L"Download: m_strPlatformName=%s", platform.c_str());
    // A stop that came while connecting: the service has nothing to stop yet.
    if (m_bDownloadStop) return 0;
    HANDLE event = m_hDownloadEvent;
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
    entry.text1 = text1 ? text1 : L"";
    entry.text2 = text2 ? text2 : L"";
    entry.text3 = text3 ? text3 : L"";
    entry.size = size;
    if (context) static_cast<ProgressTable*>(context)->Begin(entry);
    WriteLog(L"ProductBegin: platform:%s  product:%s", m_strPlatformName.Get().c_str(), m_strProductName.Get().c_str());
}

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

int CVRUpdateUtil::DownloadStop() {
    if (!m_bInitialized) return 0;
    // Remembered even while the worker connects: it then skips the download.
    if (m_hDownloadThread && !m_bDownloadFinished) m_bDownloadStop = TRUE;
    if (!m_bDownloadRunning) return 0;
    m_bDownloadStop = TRUE;
    std::wstring platform = m_strPlatformName.Get();
    int result = m_client.VSUStopDownload(platform.c_str());
    WriteLog(L"DownloadStop bRet:%d", result);
    if (HANDLE event = m_hDownloadEvent) {
        if (WaitForEventOrThread(event, m_hDownloadThread, 10000) == WAIT_TIMEOUT) {
            WriteLog(L"DownloadStop");
            m_bServiceMayCallBack = true;
            SetEvent(event);
        }
    }
    while (m_bDownloadRunning) Sleep(200);
    return result;
}
