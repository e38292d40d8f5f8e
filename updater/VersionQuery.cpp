// The version query of the update session: a worker asks the service and
// waits for its answer, which arrives through the callbacks below.
#include "CVRUpdateUtil.h"
#include "ReleaseNotesFetch.h"
#include "ServiceText.h"
#include "UpdateLog.h"

// True means that a query is under way, whether started here or already busy; false means that the
// session is not initialized or the thread could not be created.
bool CVRUpdateUtil::QueryVRSVer() {
    if (!m_bInitialized) return false;
    if (m_query.IsBusy()) return true;
    m_queryReturned = FALSE;
    // Marked before Start, because the new worker may run before Start returns; taken back below
    // when there is no worker.
    m_query.running = TRUE;
    if (m_query.Start()) return true;
    m_query.running = FALSE;
    WriteLog(L"QueryVRSVer create thread failed");
    return false;
}

// Keeps the outcome for QueryDisconnected, which prepares the notes only after an answered query.
void CVRUpdateUtil::QueryConnected() { m_queryAnswered = RunQuery(); }

void CVRUpdateUtil::QueryDisconnected() {
    // Set before the notes are prepared: from here on the service's call is over, and a stop need
    // not reach it.
    m_queryReturned = TRUE;
    // The notes of the new version as a page, so that the next dialog can show them at once.
    if (m_queryAnswered && IsNewVersionAvailable())
        PrepareReleaseNotePage(m_hQuitEvent.Get(), m_strPlatformName.Get(), m_strProductName.Get());
}

bool CVRUpdateUtil::RunQuery() {
    // A stop that came while connecting: the service has nothing to stop yet.
    if (m_bQueryStop) return false;
    HANDLE event = m_query.Event();
    // A local copy, so the text handed to the service stays valid until the wait below is over.
    std::wstring platform = m_strPlatformName.Get();
    m_client.VSUQueryPlatform(platform.c_str(), nullptr, QueryBegin, nullptr, QueryProduct, nullptr, QueryEnd, event,
                              ErrorHandler, event);
    // No timeout: QueryEnd sets this event when the service reports the end. ErrorHandler only
    // logs, so an error report does not end the wait by itself.
    WaitForSingleObject(event, INFINITE);
    WriteLog(L"Query event Ok");
    // An end that came because of a stop does not count as an answer.
    return !m_bQueryStop;
}

void VSU_CALL CVRUpdateUtil::QueryBegin(void*) {
    // Only kinds 1 and 2 store a size afterwards, so a query that reports neither leaves 0.
    m_ullNewSize = 0;
    WriteLog(L"QueryBegin");
}

void VSU_CALL CVRUpdateUtil::QueryProduct(void*, const wchar_t* platform, const wchar_t* product, uint32_t kind,
                                          uint64_t size, const wchar_t* version, const wchar_t* title) {
    WriteLog(L"QueryProduct");
    if (!IsOrvane(platform, product)) {
        WriteLog(L"QueryProduct others platform:%s, prodcutname:%s, version:%s", LogText(platform), LogText(product),
                 LogText(version));
        return;
    }
    // Stored for every kind, even an obsolete or unsupported one; whether it is an update is
    // decided later by comparing versions. A null version becomes empty text, which counts as no
    // update.
    m_strNewVersion.Set(version ? version : L"");
    WriteLog(L"QueryProduct: platform:%s, prodcutname:%s, version:%s", platform, product, LogText(version));
    switch (kind) {
        case 1:
            m_ullNewSize = size;
            WriteLog(L"QueryProduct: NP: %s (%s) v%s (new product), %llu bytes", LogText(title), product,
                     LogText(version), static_cast<unsigned long long>(size));
            break;
        case 2:
            m_ullNewSize = size;
            WriteLog(L"QueryProduct: NV: %s (%s) v%s (new version), %llu bytes", LogText(title), product,
                     LogText(version), static_cast<unsigned long long>(size));
            break;
        case 3: WriteLog(L"QueryProduct: OV: %s (%s) v%s (obsolete)", LogText(title), product, LogText(version)); break;
        default: WriteLog(L"QueryProduct: UnsupportedResult=%08X", kind); break;
    }
}

void VSU_CALL CVRUpdateUtil::QueryEnd(void* context) {
    WriteLog(L"QueryEnd");
    // The context is the event that RunQuery waits on.
    if (context) SetEvent(static_cast<HANDLE>(context));
}

void VSU_CALL CVRUpdateUtil::ErrorHandler(void*, const wchar_t*, const wchar_t*, uint32_t errorCode) {
    WriteLog(L"ErrorHandler: dwErrorCode=%08X", errorCode);
}

bool CVRUpdateUtil::IsNewVersionAvailable() {
    std::wstring newVersion = m_strNewVersion.Get();
    if (m_bQueryStop || newVersion.empty()) return false;
    // Compared as packed numbers, not as text: 1.10 is 0x010A0000 and beats 1.9, 0x01090000,
    // although it sorts lower as a string.
    bool newer = ParseVersion(newVersion) > ParseVersion(m_currentVersion);
    WriteLog(L"Query old version%s, new Version:%s, update result:%d", m_currentVersion.c_str(), newVersion.c_str(),
             newer ? 1 : 0);
    return newer;
}

uint32_t CVRUpdateUtil::ParseVersion(const std::wstring& text) {
    uint32_t value = 0;
    int shift = 24;
    size_t pos = 0;
    while (shift >= 0) {
        while (pos < text.size() && text[pos] == L'.') ++pos;  // empty components are skipped
        if (pos >= text.size()) break;
        size_t end = text.find(L'.', pos);
        if (end == std::wstring::npos) end = text.size();
        uint32_t number = 0;
        // Reading stops at the first non-digit, so "5b2" counts as 5 and "beta" as 0.
        for (size_t i = pos; i < end && text[i] >= L'0' && text[i] <= L'9'; ++i) {
            number = number * 10 + static_cast<uint32_t>(text[i] - L'0');
            // More than 255 would spill into the next higher byte. Checking after each digit also
            // keeps number from overflowing, as it never passes 2559.
            if (number > 255) return 0;
        }
        value |= number << shift;
        shift -= 8;
        pos = end;
    }
    return value;
}

int CVRUpdateUtil::QueryStop() {
    if (!m_bInitialized || !m_bQueryRunning) return 0;
    m_query.stop = TRUE;
    int result = 0;
    // The service is asked only while its query call may be under way; otherwise result stays 0.
    if (m_query.Event() && !m_bQueryReturned) {
        std::wstring platform = m_strPlatformName.Get();
        result = m_client.VSUStopQuery(platform.c_str());
        WriteLog(L"QueryStop bRet:%d", result);
        m_query.AwaitEndReport(L"QueryStop SetEvent");
    }
    // The same event is handed to the release notes' preparation, so it must be set before the
    // wait below, or the stop would sit through the whole fetch.
    if (m_hQuitEvent) SetEvent(m_hQuitEvent.Get());
    m_query.WaitWhileRunning();
    return result;
}
