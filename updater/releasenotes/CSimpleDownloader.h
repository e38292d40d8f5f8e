#pragma once
#include <windows.h>
#include <winhttp.h>

#include <atomic>
#include <string>

#include "WinHandle.h"

// Fetches one URL into one file with WinHTTP in asynchronous mode: up to
// three attempts with pauses between them, every wait cut short by the
// owner's stop event.
class CSimpleDownloader {
public:
    enum Result : DWORD {
        DOWNLOAD_OK = 0,
        NETWORK_ERROR = 1,       // passing trouble that survived three attempts
        LOCAL_ERROR = 2,         // events, HTTP session, URL, target file
        SERVER_ERROR = 3,        // the server's answer is final
        DOWNLOAD_CANCELLED = 4,  // the stop event was seen
    };

    // The stop event stays the owner's. retryWait: the pause between
    // attempts in milliseconds, the setting RetryWait as the caller read it.
    CSimpleDownloader(HANDLE stopEvent, DWORD retryWait);
    virtual ~CSimpleDownloader();
    CSimpleDownloader(const CSimpleDownloader&) = delete;
    CSimpleDownloader& operator=(const CSimpleDownloader&) = delete;

    // Once per object. The target file exists afterwards only on DOWNLOAD_OK.
    DWORD Download(const std::wstring& url, const std::wstring& file);

    DWORD GetRetryWait() const { return m_dwRetryWait; }
    // The four request time-outs, 10 s unless a test that waits them out
    // asks for less; set before Download.
    void SetTimeout(DWORD milliseconds) { m_dwTimeout = milliseconds; }
    // The most bytes a body may have (0: no limit). A larger body is refused
    // as the server's final answer, before it fills the disk or the memory
    // of whoever reads the file; set before Download.
    void SetSizeLimit(unsigned long long bytes) { m_ullSizeLimit = bytes; }
    static constexpr wchar_t kUserAgent[] = L"VSU/0.0.0.0";

private:
    class Attempt;
    DWORD TryOnce();
    // Whether the last attempt failed to reach the host at all: its name did
    // not resolve, or no connection was made (refused, or timed out before
    // the request went out). A server that was reached and failed later is
    // no reason to go elsewhere.
    bool DirectRouteFailed() const;
    // The remaining attempts go through the console user's proxy, if the
    // user has one for the URL. The stop event ends the lookup too.
    void UseUserProxy();
    void LogProxyAnswer(DWORD status, HINTERNET request) const;
    // The next report of the asynchronous step in flight.
    DWORD WaitForStep();
    static void CALLBACK StatusCallback(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID information,
                                        DWORD length);

    HANDLE m_hStopEvent;
    std::wstring m_strUrl;
    std::wstring m_strFile;
    WinHandle m_hSuccessEvent;
    WinHandle m_hErrorEvent;
    std::atomic<DWORD> m_dwAvailable{0};
    std::atomic<DWORD> m_dwRead{0};
    DWORD m_dwRetryWait;
    DWORD m_dwTimeout = 10000;
    unsigned long long m_ullSizeLimit = 0;
    // The proxy of the remaining attempts ("host:port"), empty for direct ones.
    std::wstring m_strProxy;
    std::wstring m_strProxyBypass;
    std::wstring m_strProxyForLog;  // without user name or password
    // The last failure of the request's sending: the call (API_...) and its error.
    std::atomic<DWORD_PTR> m_dwSendApi{0};
    std::atomic<DWORD> m_dwSendError{0};
    // Set when the request handle's last report has been made: nothing of
    // this object is touched by the client after that.
    WinHandle m_hRequestClosed;
};
