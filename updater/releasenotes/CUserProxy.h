#pragma once
#include <windows.h>

#include <string>

// The web proxy that the console user's Internet settings name for one URL:
// automatic detection, an automatic configuration script or a fixed proxy,
// tried in that order as the browser does. The settings are read while the
// thread acts for the console user, since the updater may run as another
// account.
class CUserProxy {
public:
    // False when the settings name no proxy for the URL (or it goes direct).
    bool Find(const std::wstring& url);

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

private:
    bool AskWinHttp(const std::wstring& url, DWORD flags, const wchar_t* script, const std::wstring& scheme);

    std::wstring m_strServer;
    std::wstring m_strBypass;
    std::wstring m_strSource;
};
