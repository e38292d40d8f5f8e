/*
 * Downloads a URL into a file by running WinHTTP's asynchronous calls one at a time from a
 * blocking thread. Download repeats TryOnce while it returns NETWORK_ERROR, up to three times, and
 * may change to the user's proxy in between. TryOnce starts a step, waits in WaitForStep and goes
 * on only after success; StatusCallback ends that wait by setting the success or error event,
 * having first stored the byte count or error code in atomics. Attempt holds the handles and
 * target file of one try and releases them on return.
 */
#include "CSimpleDownloader.h"

#include <cwchar>
#include <vector>

#include "CUserProxy.h"
#include "FailureLog.h"
#include "UpdateLog.h"

namespace {
// Generous: the client reports a closed request at once, but a stuck client
// must not keep the query thread for ever.
constexpr DWORD kCloseReportWait = 60000;

// Translates the API_ number that WinHTTP puts in WINHTTP_ASYNC_RESULT::dwResult, for the log
// only.
const wchar_t* AsyncCallName(DWORD_PTR api) {
    switch (api) {
        case API_RECEIVE_RESPONSE: return L"WinHttpReceiveResponse";
        case API_QUERY_DATA_AVAILABLE: return L"WinHttpQueryDataAvailable";
        case API_READ_DATA: return L"WinHttpReadData";
        case API_WRITE_DATA: return L"WinHttpWriteData";
        case API_SEND_REQUEST: return L"WinHttpSendRequest";
        default: return L"unknown call";
    }
}

// Wine reports a time-out with the socket's code.
constexpr DWORD kSocketTimeout = 10060;
}  // namespace

// The handles of one attempt, released on every way out in this order: the
// target file (deleted unless the attempt succeeded), the request (waiting
// for its last report), the connection, the status callback, the session.
class CSimpleDownloader::Attempt {
public:
    explicit Attempt(CSimpleDownloader& owner) : m_owner(owner) {}
    // WinHttpCloseHandle can return before the request's last callback has run. Waiting for
    // m_hRequestClosed keeps the next attempt, or the owner's destruction, from overtaking reports
    // that still use the owner's events.
    ~Attempt() {
        if (m_file) {
            // The file was opened without FILE_SHARE_DELETE, so it has to be closed before
            // DeleteFileW can remove it.
            m_file.Reset();
            if (!succeeded) DeleteFileW(m_owner.m_strFile.c_str());
        }
        // A request that cannot be closed makes no closing report either.
        if (request && Succeeded(WinHttpCloseHandle(request), L"WinHttpCloseHandle"))
            WaitForSingleObject(m_owner.m_hRequestClosed.Get(), kCloseReportWait);
        if (connection) Succeeded(WinHttpCloseHandle(connection), L"WinHttpCloseHandle");
        if (session) {
            if (callbackSet)
                Succeeded(WinHttpSetStatusCallback(session, previous, WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS, 0) !=
                              WINHTTP_INVALID_STATUS_CALLBACK,
                          L"WinHttpSetStatusCallback");
            Succeeded(WinHttpCloseHandle(session), L"WinHttpCloseHandle");
        }
    }
    Attempt(const Attempt&) = delete;
    Attempt& operator=(const Attempt&) = delete;

    bool CreateTarget() {
        // CREATE_ALWAYS empties an existing file: each attempt starts again at byte 0 and nothing
        // is resumed.
        m_file.Reset(::CreateFileW(m_owner.m_strFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
        return static_cast<bool>(m_file);
    }
    bool Write(const void* data, DWORD size) {
        DWORD written = 0;
        // A short write counts as a failure too, as on a full disk.
        return WriteFile(m_file.Get(), data, size, &written, nullptr) && written == size;
    }
    // The body is complete: the file stays.
    void Keep() {
        m_file.Reset();
        succeeded = true;
    }

    HINTERNET session = nullptr;
    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;
    WINHTTP_STATUS_CALLBACK previous = nullptr;
    bool callbackSet = false;
    bool succeeded = false;

private:
    CSimpleDownloader& m_owner;
    WinHandle m_file;
};

CSimpleDownloader::CSimpleDownloader(HANDLE stopEvent, DWORD retryWait)
    : m_hStopEvent(stopEvent), m_dwRetryWait(retryWait) {}

CSimpleDownloader::~CSimpleDownloader() = default;

DWORD CSimpleDownloader::Download(const std::wstring& url, const std::wstring& file) {
    m_strUrl = url;
    m_strFile = file;
    // Auto-reset and initially unset: a wait that returns consumes the report, so the next step
    // waits for its own.
    m_hSuccessEvent.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!m_hSuccessEvent) {
        WriteLog(L"CSimpleDownloader::Download create success event failed");
        return LOCAL_ERROR;
    }
    m_hErrorEvent.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    m_hRequestClosed.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!m_hErrorEvent || !m_hRequestClosed) {
        WriteLog(L"Failed to create event.");
        return LOCAL_ERROR;
    }
    DWORD result = NETWORK_ERROR;
    bool proxyAsked = false;
    // Only NETWORK_ERROR is worth another attempt; any other result leaves the loop at once. With
    // count at 0, 1 and 2 there are three attempts and two pauses, since the third raises count to
    // 3 and breaks before the wait. A retryWait of 5000 thus adds at most 10 seconds.
    for (int count = 0;;) {
        result = TryOnce();
        if (result != NETWORK_ERROR) break;
        constexpr int kAttempts = 3;
        // Only for an attempt still to come. A lookup cut short by the stop
        // event leaves the pause below to see the stop, as any stop there.
        if (count + 1 < kAttempts && !proxyAsked && DirectRouteFailed()) {
            // Set before the lookup, so the proxy is looked for once per download even when none
            // is found.
            proxyAsked = true;
            UseUserProxy();
        }
        WriteLog(L"Wait for %u ms before retry. nCount:%d", m_dwRetryWait, count);
        if (++count == kAttempts) break;
        if (m_hStopEvent && WaitForSingleObject(m_hStopEvent, m_dwRetryWait) == WAIT_OBJECT_0) {
            result = DOWNLOAD_CANCELLED;
            break;
        }
    }
    // Whatever an earlier attempt or the caller left there: only a whole body stays.
    if (result != DOWNLOAD_OK) DeleteFileW(m_strFile.c_str());
    return result;
}

bool CSimpleDownloader::DirectRouteFailed() const {
    // With a proxy already in use the route was not direct. A failure in any later call than
    // sending means that the host had been reached.
    if (!m_strProxy.empty() || m_dwSendApi != API_SEND_REQUEST) return false;
    switch (m_dwSendError) {
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        case ERROR_WINHTTP_CANNOT_CONNECT:
        // Sending times out when the connection never comes: a network that
        // drops what is not meant for its proxy.
        case ERROR_WINHTTP_TIMEOUT:
        case kSocketTimeout: return true;
        default: return false;
    }
}

void CSimpleDownloader::UseUserProxy() {
    CUserProxy proxy;
    // When no proxy is found, m_strProxy stays empty and the remaining attempts go direct again.
    if (proxy.Find(m_strUrl, m_hStopEvent) != CUserProxy::Outcome::Found) return;
    m_strProxy = proxy.Server();
    m_strProxyBypass = proxy.Bypass();
    m_strProxyForLog = proxy.ServerForLog();
    WriteLog(L"The direct connection failed, error %u: the next attempts go through the proxy %s (%s)",
             static_cast<DWORD>(m_dwSendError), proxy.ServerForLog().c_str(), proxy.Source().c_str());
}

// Only writes to the log; TryOnce decides what the status means for the download. A 407, for
// instance, is logged here as a request for credentials and then ends the download there as
// SERVER_ERROR.
void CSimpleDownloader::LogProxyAnswer(DWORD status, HINTERNET request) const {
    if (m_strProxy.empty()) return;
    wchar_t text[128] = L"";
    // The size is in bytes, not characters: 256 for the 128 wide characters.
    DWORD size = sizeof text;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_TEXT, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                             WINHTTP_NO_HEADER_INDEX))
        text[0] = 0;
    if (status == HTTP_STATUS_PROXY_AUTH_REQ)
        WriteLog(L"The proxy %s asks for credentials: %u %s", m_strProxyForLog.c_str(), status, text);
    else
        WriteLog(L"Answer through the proxy %s: %u %s", m_strProxyForLog.c_str(), status, text);
}

DWORD CSimpleDownloader::WaitForStep() {
    // The stop event comes last so that it can be left out by passing a count of 2 when the owner
    // gave none. If several events are set, the lowest index wins, so a finished step is reported
    // ahead of a stop.
    HANDLE events[3] = {m_hSuccessEvent.Get(), m_hErrorEvent.Get(), m_hStopEvent};
    switch (WaitForMultipleObjects(m_hStopEvent ? 3 : 2, events, FALSE, INFINITE)) {
        case WAIT_OBJECT_0: return DOWNLOAD_OK;
        case WAIT_OBJECT_0 + 1: return NETWORK_ERROR;
        case WAIT_OBJECT_0 + 2: return DOWNLOAD_CANCELLED;
        default: return NETWORK_ERROR;
    }
}

DWORD CSimpleDownloader::TryOnce() {
    // A report that nobody waited for would otherwise be taken for the first step of this attempt.
    ResetEvent(m_hSuccessEvent.Get());
    ResetEvent(m_hErrorEvent.Get());
    ResetEvent(m_hRequestClosed.Get());
    m_dwSendApi = 0;
    m_dwSendError = 0;
    // From here on every return releases the handles opened so far through the destructor, which
    // also deletes a target file that was not kept.
    Attempt attempt(*this);
    // The proxy is the session's: each attempt has a session of its own.
    if (m_strProxy.empty())
        attempt.session = WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                      WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    else
        attempt.session = WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_NAMED_PROXY, m_strProxy.c_str(),
                                      m_strProxyBypass.empty() ? WINHTTP_NO_PROXY_BYPASS : m_strProxyBypass.c_str(),
                                      WINHTTP_FLAG_ASYNC);
    if (!attempt.session) {
        // The line names the call; its Err field holds the call's code.
        WriteLog(L"CSimpleDownloader::Download WinHttpOpen failed");
        return LOCAL_ERROR;
    }
    // Handle notifications too: the request's closing is its last report.
    attempt.previous = WinHttpSetStatusCallback(
        attempt.session, StatusCallback, WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES, 0);
    // Handles made from the session inherit its callback, so it has to be set before the
    // connection and the request are created.
    attempt.callbackSet = attempt.previous != WINHTTP_INVALID_STATUS_CALLBACK;
    // Without the callback no step would ever report its end.
    if (!Succeeded(attempt.callbackSet, L"WinHttpSetStatusCallback")) {
        attempt.previous = nullptr;
        return LOCAL_ERROR;
    }

    URL_COMPONENTS parts{};
    // A length of -1 with a null pointer asks WinHttpCrackUrl for pointers into m_strUrl instead
    // of copies. These parts are not null-terminated, which is why the strings below are built
    // with their lengths.
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength =
        static_cast<DWORD>(-1);
    if (!Succeeded(WinHttpCrackUrl(m_strUrl.c_str(), static_cast<DWORD>(m_strUrl.size()), 0, &parts),
                   L"WinHttpCrackUrl"))
        return LOCAL_ERROR;
    std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring object(parts.lpszUrlPath, parts.dwUrlPathLength);
    // The query is a separate part and must be joined on again: path /notes/a.html and extra ?x=1
    // give /notes/a.html?x=1.
    object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;

    // This only makes a handle. The name is resolved and the connection made while sending, which
    // is why DirectRouteFailed looks at the send call's error.
    attempt.connection = WinHttpConnect(attempt.session, host.c_str(), parts.nPort, 0);
    if (!attempt.connection) {
        WriteLog(L"Failed to call WinHttpConnect. ErrorCode = %u", GetLastError());
        return NETWORK_ERROR;
    }
    attempt.request =
        WinHttpOpenRequest(attempt.connection, L"GET", object.c_str(), nullptr, WINHTTP_NO_REFERER,
                           WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_REFRESH | (secure ? WINHTTP_FLAG_SECURE : 0));
    if (!Succeeded(attempt.request != nullptr, L"WinHttpOpenRequest")) return NETWORK_ERROR;
    // Set here as well as passed to WinHttpSendRequest: if the code returns before sending, the
    // closing report still finds this object. Without it the destructor would wait the full 60
    // seconds.
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(this);
    Succeeded(WinHttpSetOption(attempt.request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context),
              L"WinHttpSetOption");
    // Each limit covers its own phase, not the whole download: a large body may take far longer
    // than m_dwTimeout as long as data keeps coming.
    for (DWORD option : {WINHTTP_OPTION_CONNECT_TIMEOUT, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT,
                         WINHTTP_OPTION_RECEIVE_TIMEOUT, WINHTTP_OPTION_SEND_TIMEOUT})
        if (!Succeeded(WinHttpSetOption(attempt.request, option, &m_dwTimeout, sizeof m_dwTimeout),
                       L"WinHttpSetOption"))
            return NETWORK_ERROR;

    if (!Succeeded(WinHttpSendRequest(attempt.request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                                      context),
                   L"WinHttpSendRequest")) {
        // A call that fails at once makes no report through the callback, so the fields read by
        // DirectRouteFailed are filled here.
        m_dwSendError = GetLastError();
        m_dwSendApi = API_SEND_REQUEST;
        return NETWORK_ERROR;
    }
    // WinHttpReceiveResponse may be called only after sending has been reported complete. The same
    // pairing of one call and one wait holds for each step below.
    if (DWORD step = WaitForStep(); step != DOWNLOAD_OK) return step;
    if (!Succeeded(WinHttpReceiveResponse(attempt.request, nullptr), L"WinHttpReceiveResponse")) return NETWORK_ERROR;
    if (DWORD step = WaitForStep(); step != DOWNLOAD_OK) return step;

    DWORD status = 0, size = sizeof status;
    if (!WinHttpQueryHeaders(attempt.request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
        WriteLog(L"Failed to get HTTP status code, return SERVER_ERROR (0x%08x).", GetLastError());
        return SERVER_ERROR;
    }
    if (status != 200) {
        LogProxyAnswer(status, attempt.request);
        WriteLog(L"HTTP status code is no 200, it's %d.", static_cast<int>(status));
        // Statuses below 400 go on to the body. A 404 is final as SERVER_ERROR, while a 503
        // becomes NETWORK_ERROR and is tried again.
        if (status < 300) {
            WriteLog(L"Http code is 1xx/2xx, it ok.");
        } else if (status < 400) {
            WriteLog(L"Http code is 3xx, it re-directed, it ok.");
        } else if (status < 500) {
            WriteLog(L"Http status code is error: quit.");
            return SERVER_ERROR;
        } else if (status < 600) {
            WriteLog(L"Http code is 5xx, server temporary unavaiable.");
            return NETWORK_ERROR;
        } else {
            return SERVER_ERROR;
        }
    }

    // Created only once the status has been accepted, so the page sent with a 4xx or 5xx answer
    // never reaches the file.
    if (!attempt.CreateTarget()) {
        WriteLog(L"Failed to create file %s.", m_strFile.c_str());
        return LOCAL_ERROR;
    }
    // The client may end a body that the server cut short as if it were
    // complete; the announced length tells.
    wchar_t lengthText[32] = L"";
    DWORD lengthSize = sizeof lengthText;
    bool lengthKnown = WinHttpQueryHeaders(attempt.request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                                           lengthText, &lengthSize, WINHTTP_NO_HEADER_INDEX) != FALSE;
    // A body without an announced length is no failure.
    if (const DWORD error = GetLastError(); !lengthKnown && error != ERROR_WINHTTP_HEADER_NOT_FOUND)
        LogFailure(L"WinHttpQueryHeaders", error);
    // Parsed from text into 64 bits, since WINHTTP_QUERY_FLAG_NUMBER yields a DWORD, which ends at
    // 4 GB. An unknown length leaves announced at 0.
    unsigned long long announced = lengthKnown ? std::wcstoull(lengthText, nullptr, 10) : 0, received = 0;
    // Refuses an oversized body before any of it is read. An unknown length passes as 0 and is
    // caught by the running total in the read loop.
    if (m_ullSizeLimit && announced > m_ullSizeLimit) {
        WriteLog(L"Body of %llu bytes is larger than the limit of %llu bytes", announced, m_ullSizeLimit);
        return SERVER_ERROR;
    }
    std::vector<char> buffer(4096);
    for (;;) {
        // Cleared before the call, because the report may arrive on another thread before the call
        // has returned.
        m_dwAvailable = 0;
        if (!Succeeded(WinHttpQueryDataAvailable(attempt.request, nullptr), L"WinHttpQueryDataAvailable"))
            return NETWORK_ERROR;
        if (DWORD step = WaitForStep(); step != DOWNLOAD_OK) return step;
        DWORD available = m_dwAvailable;
        // Zero bytes available marks the end of the body. With 900 of 1000 announced bytes
        // received it counts as cut short and is fetched again from the start.
        if (available == 0) {
            if (lengthKnown && received < announced) {
                WriteLog(L"Body ended after %llu of %llu bytes", received, announced);
                return NETWORK_ERROR;
            }
            attempt.Keep();
            return DOWNLOAD_OK;
        }
        while (available > 0) {
            m_dwRead = 0;
            // At most one buffer per read: 10000 available bytes are fetched as 4096, 4096 and
            // 1808 if each read fills its piece.
            DWORD piece = available < buffer.size() ? available : static_cast<DWORD>(buffer.size());
            if (!Succeeded(WinHttpReadData(attempt.request, buffer.data(), piece, nullptr), L"WinHttpReadData"))
                return NETWORK_ERROR;
            if (DWORD step = WaitForStep(); step != DOWNLOAD_OK) return step;
            DWORD read = m_dwRead;
            // A body without a length, or longer than announced.
            if (m_ullSizeLimit && received + read > m_ullSizeLimit) {
                WriteLog(L"Body is larger than the limit of %llu bytes", m_ullSizeLimit);
                return SERVER_ERROR;
            }
            // Written only after the limit check, so the file never grows past the limit: at 900
            // bytes of 1000, a piece of 200 is refused whole.
            if (!attempt.Write(buffer.data(), read)) {
                WriteLog(L"Failed to write data to file %s", m_strFile.c_str());
                return LOCAL_ERROR;
            }
            // A read that brings nothing would loop for ever: the body ended early.
            if (read == 0) return NETWORK_ERROR;
            received += read;
            // Capped so that the unsigned count cannot wrap below zero and keep the loop running.
            available -= read < available ? read : available;
        }
        // WaitForStep prefers a finished step to the stop event, so a fast transfer could keep
        // passing over a stop; this check sees it after each announced portion.
        if (m_hStopEvent && WaitForSingleObject(m_hStopEvent, 0) == WAIT_OBJECT_0) return DOWNLOAD_CANCELLED;
    }
}

// Can run on a WinHTTP thread while the downloading thread sits in WaitForStep. The two share only
// events and atomics, and values are stored before the event that announces them.
void CALLBACK CSimpleDownloader::StatusCallback(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information,
                                                DWORD length) {
    auto* self = reinterpret_cast<CSimpleDownloader*>(context);
    if (!self) return;  // the session and the connection carry no object
    if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
        // Nothing may touch the object after this: the waiting destructor continues, and the
        // downloader may be gone soon afterwards. That is also why this case comes before the
        // logging.
        SetEvent(self->m_hRequestClosed.Get());
        return;
    }
    // Creating a handle is no step, so no event is set; a success here would release a wait too
    // early.
    if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CREATED) return;
    WriteLog(L"StatusCallback status:0x%08x", status);
    switch (status) {
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE: SetEvent(self->m_hSuccessEvent.Get()); break;
        case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
            self->m_dwAvailable = information ? *static_cast<DWORD*>(information) : 0;
            SetEvent(self->m_hSuccessEvent.Get());
            break;
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
            // For a finished read the byte count comes in length; information points to the buffer
            // instead.
            self->m_dwRead = length;
            SetEvent(self->m_hSuccessEvent.Get());
            break;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
            // Without usable details the error event is still set below, so the wait ends; the
            // send fields then stay 0 and DirectRouteFailed returns false.
            if (information && length >= sizeof(WINHTTP_ASYNC_RESULT)) {
                const auto* result = static_cast<const WINHTTP_ASYNC_RESULT*>(information);
                // The entry's Err field then shows the failed call's code, not
                // whatever the client's thread last left.
                SetLastError(result->dwError);
                WriteLog(L"Request error: %s (API %u) failed, error %u", AsyncCallName(result->dwResult),
                         static_cast<unsigned>(result->dwResult), result->dwError);
                // Before the event: the downloading thread reads them once its wait returns.
                self->m_dwSendError = result->dwError;
                // Recorded for whichever call failed, not just for sending; DirectRouteFailed
                // compares it with API_SEND_REQUEST.
                self->m_dwSendApi = result->dwResult;
            }
            SetEvent(self->m_hErrorEvent.Get());
            break;
        default: break;
    }
}
