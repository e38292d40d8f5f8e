#pragma once
#include <windows.h>
#include <winhttp.h>

#include <memory>
#include <string>

// The web proxy that the console user's Internet settings name for one URL:
// automatic detection, an automatic configuration script or a fixed proxy,
// tried in that order as the browser does. The settings are read while the
// looking thread acts for the console user, since the updater may run as
// another account.
class CUserProxy {
public:
    enum class Outcome {
        Found,    // Server() names the proxy
        NoProxy,  // the settings name none for the URL (or it goes direct)
        Stopped,  // the stop event was set before an answer came
    };

    // The lookup runs on a thread of its own, because detection and the
    // configuration script block in WinHTTP for as long as their hosts take,
    // and neither can be cancelled there (Windows 7, Wine). The stop event
    // (may be null) ends the wait for it at once; the lookup is then left to
    // end on its own, alone with its state, and writes nothing more.
    Outcome Find(const std::wstring& url, HANDLE stopEvent = nullptr);

    // "host:port" for WinHttpOpen: the entry of a proxy list that serves the
    // URL's scheme.
    const std::wstring& Server() const { return m_strServer; }
    // Hosts that go direct (the settings' bypass list); may be empty.
    const std::wstring& Bypass() const { return m_strBypass; }
    // How it was found, for the log: "automatic detection",
    // "configuration script <url>" or "fixed proxy".
    const std::wstring& Source() const { return m_strSource; }
    // The server without any user name or password, for the log.
    std::wstring ServerForLog() const;

    // The entry of a proxy list ("a:1", "http=a:1;https=b:2", "http://a:1")
    // for a scheme ("http", "https"): the one named for it, else the first
    // without a scheme; empty when none serves it.
    static std::wstring PickForScheme(const std::wstring& list, const std::wstring& scheme);

    // What WinHttpGetProxyForUrl is asked: automatic detection (script null)
    // or the configured script's address. Only a script address the user set
    // may be sent the user's logon when its host asks for it; a host that
    // detection turned up (DHCP, DNS) could be anyone's on the network.
    static WINHTTP_AUTOPROXY_OPTIONS AutoProxyOptions(const wchar_t* script);

private:
    struct Search;
    static DWORD WINAPI SearchThread(void* parameter);

    std::wstring m_strServer;
    std::wstring m_strBypass;
    std::wstring m_strSource;
};
