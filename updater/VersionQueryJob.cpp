/*
 * Runs one version query on a worker thread and judges whether the reported version is newer than
 * the installed one. Start launches m_worker, which drives the job through the overrides: Starting
 * makes it the current job, Connected calls the service and waits for the end report, Disconnected
 * prepares the release notes. The service's reports arrive in static callbacks; those without a
 * context find the job through s_current under s_currentLock. The version and size they leave can
 * be read from other threads, as both are kept in thread-safe members.
 */
#include "VersionQueryJob.h"

#include "ReleaseNotesFetch.h"
#include "ServiceBinding.h"
#include "UpdateLog.h"
#include "UpdateSettings.h"

// The binding is kept by reference and must outlive the job; names and version are copied. The
// quit event stays the session's, and the job never closes it.
VersionQueryJob::VersionQueryJob(const ServiceBinding& binding, const ServiceNames& names,
                                 const std::wstring& currentVersion, HANDLE quitEvent)
    : m_binding(binding),
      m_names(names),
      m_currentVersion(currentVersion),
      m_quitEvent(quitEvent),
      m_worker({L"QueryProcess", L"QueryVRSVer create thread failed", L"QueryStop SetEvent"}, binding, *this) {}

std::mutex VersionQueryJob::s_currentLock;
VersionQueryJob* VersionQueryJob::s_current = nullptr;

// Runs before the members go, so no report can reach a half-destroyed job. The comparison leaves
// s_current alone when a later job has taken it over.
VersionQueryJob::~VersionQueryJob() {
    std::lock_guard<std::mutex> lock(s_currentLock);
    if (s_current == this) s_current = nullptr;
}

bool VersionQueryJob::Start() { return m_worker.Launch(); }

void VersionQueryJob::Starting() {
    // Reset for each run; a leftover TRUE would make AskServiceToStop skip the service.
    m_returned = FALSE;
    std::lock_guard<std::mutex> lock(s_currentLock);
    s_current = this;
}

void VersionQueryJob::Connected() {
    // Cleared first, so that leaving early because of a stop counts as unanswered.
    m_answered = false;
    // A stop that came while connecting: the service has nothing to stop yet.
    if (m_worker.StopRequested()) return;
    HANDLE event = m_worker.Event();
    // The contexts of the interface: nothing for the begin and the product
    // reports, the event for the end and the errors.
    m_binding.Client().VSUQueryPlatform(m_names.platform.c_str(), nullptr, QueryBegin, nullptr, QueryProduct, nullptr,
                                        QueryEnd, event, ErrorHandler, event);
    // Ends when QueryEnd sets the event; the callbacks store their results before that, so they
    // are complete here.
    WaitForSingleObject(event, INFINITE);
    WriteLog(L"Query event Ok");
    // Read again after the wait, since a stop may have been what ended the query.
    m_answered = !m_worker.StopRequested();
}

void VersionQueryJob::Disconnected() {
    // Set before the notes are fetched: a stop during the fetch then no longer asks the service
    // and works through the quit event alone.
    m_returned = TRUE;
    // The notes of the new version as a page, so that the next dialog can show them at once.
    if (m_answered && IsNewVersionAvailable())
        PrepareReleaseNotePage(m_quitEvent, UpdateSettings::GetReleaseNotesSettings(m_names.platform), m_names.platform,
                               m_names.product);
}

// Only while the service's call may still be under way.
std::optional<int> VersionQueryJob::AskServiceToStop() {
    // nullopt tells the worker that the service was not asked, as opposed to an answer of 0.
    if (!m_worker.Event() || m_returned) return std::nullopt;
    int result = m_binding.Client().VSUStopQuery(m_names.platform.c_str());
    WriteLog(L"QueryStop bRet:%d", result);
    return result;
}

void VersionQueryJob::StopAsked() {
    // Reaches a worker that is past the service's call and busy with the release notes, which were
    // given this event.
    if (m_quitEvent) SetEvent(m_quitEvent);
}

void VSU_CALL VersionQueryJob::QueryBegin(void*) {
    {
        // Held only for the reset; the log line is written after the lock is released.
        std::lock_guard<std::mutex> lock(s_currentLock);
        if (s_current) s_current->m_newSize = 0;
    }
    WriteLog(L"QueryBegin");
}

void VSU_CALL VersionQueryJob::QueryProduct(void*, const wchar_t* platform, const wchar_t* product, uint32_t kind,
                                            uint64_t size, const wchar_t* version, const wchar_t* title) {
    WriteLog(L"QueryProduct");
    // Held to the end of the report, logging included, so the destructor waits until job is no
    // longer used. The mutex is not recursive, so nothing called below may lock it again.
    std::lock_guard<std::mutex> lock(s_currentLock);
    VersionQueryJob* job = s_current;
    // A report with no current job is logged like one for another product and dropped.
    if (!job || !job->m_names.IsOrvane(platform, product)) {
        WriteLog(L"QueryProduct others platform:%s, prodcutname:%s, version:%s", LogText(platform), LogText(product),
                 LogText(version));
        return;
    }
    // Replaces the version of an earlier matching report, whatever the kind.
    job->m_newVersion.Set(version ? version : L"");
    WriteLog(L"QueryProduct: platform:%s, prodcutname:%s, version:%s", platform, product, LogText(version));
    switch (kind) {
        case 1:
            job->m_newSize = size;
            WriteLog(L"QueryProduct: NP: %s (%s) v%s (new product), %llu bytes", LogText(title), product,
                     LogText(version), static_cast<unsigned long long>(size));
            break;
        case 2:
            job->m_newSize = size;
            WriteLog(L"QueryProduct: NV: %s (%s) v%s (new version), %llu bytes", LogText(title), product,
                     LogText(version), static_cast<unsigned long long>(size));
            break;
        // An obsolete product leaves the size untouched.
        case 3: WriteLog(L"QueryProduct: OV: %s (%s) v%s (obsolete)", LogText(title), product, LogText(version)); break;
        default: WriteLog(L"QueryProduct: UnsupportedResult=%08X", kind); break;
    }
}

void VSU_CALL VersionQueryJob::QueryEnd(void* context) {
    WriteLog(L"QueryEnd");
    if (context) SetEvent(static_cast<HANDLE>(context));
}

// Works on a copy of the reported version, so a report arriving meanwhile cannot change it between
// the test and the comparison.
bool VersionQueryJob::IsNewVersionAvailable() const {
    std::wstring newVersion = m_newVersion.Get();
    if (m_worker.StopRequested() || newVersion.empty()) return false;
    bool newer = ParseVersion(newVersion) > ParseVersion(m_currentVersion);
    WriteLog(L"Query old version%s, new Version:%s, update result:%d", m_currentVersion.c_str(), newVersion.c_str(),
             newer ? 1 : 0);
    return newer;
}

// Each component fills one byte from the top: "3.0.12" gives 0x03000C00. Empty components do not
// take up a byte, so "3..12" gives 0x030C0000.
uint32_t VersionQueryJob::ParseVersion(const std::wstring& text) {
    uint32_t value = 0;
    int shift = 24;
    size_t pos = 0;
    while (shift >= 0) {
        while (pos < text.size() && text[pos] == L'.') ++pos;  // empty components are skipped
        if (pos >= text.size()) break;
        size_t end = text.find(L'.', pos);
        if (end == std::wstring::npos) end = text.size();
        uint32_t number = 0;
        for (size_t i = pos; i < end && text[i] >= L'0' && text[i] <= L'9'; ++i) {
            number = number * 10 + static_cast<uint32_t>(text[i] - L'0');
            // A reported version that ends up as 0 here is never newer than the installed one.
            if (number > 255) return 0;
        }
        // The value is unsigned, so a first component above 127 still compares as larger.
        value |= number << shift;
        shift -= 8;
        pos = end;
    }
    return value;
}
