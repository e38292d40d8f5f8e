#include "CUserProxy.h"

#include <winhttp.h>

#include <cwctype>

#include "CImpersonateUser.h"
#include "CSimpleDownloader.h"
#include "FailureLog.h"

namespace {
// A script host that does not answer must not hold the query thread for long.
constexpr int kScriptTimeout = 10000;

// The strings WinHTTP hands out are the caller's to free.
struct GlobalText {
    wchar_t* text = nullptr;
    GlobalText() = default;
    GlobalText(const GlobalText&) = delete;
    GlobalText& operator=(const GlobalText&) = delete;
    ~GlobalText() {
        if (text) GlobalFree(text);
    }
    std::wstring Get() const { return text ? text : L""; }
};

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

std::wstring Trim(const std::wstring& text) {
    const size_t first = text.find_first_not_of(L" \t");
    if (first == std::wstring::npos) return {};
    return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

std::wstring SchemeOf(const std::wstring& url) {
    const size_t colon = url.find(L"://");
    return colon == std::wstring::npos ? L"http" : Lower(url.substr(0, colon));
}
}  // namespace

std::wstring CUserProxy::PickForScheme(const std::wstring& list, const std::wstring& scheme) {
    std::wstring plain;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find_first_of(L"; ", start);
        if (end == std::wstring::npos) end = list.size();
        std::wstring entry = Trim(list.substr(start, end - start));
        start = end + 1;
        if (entry.empty()) continue;
        std::wstring named;
        if (const size_t equals = entry.find(L'='); equals != std::wstring::npos) {
            named = Lower(Trim(entry.substr(0, equals)));
            entry = Trim(entry.substr(equals + 1));
        }
        // "http://host:port": the scheme of the proxy itself, which WinHTTP
        // does not take in a proxy name.
        if (const size_t slashes = entry.find(L"://"); slashes != std::wstring::npos) entry.erase(0, slashes + 3);
        while (!entry.empty() && entry.back() == L'/') entry.pop_back();
        if (entry.empty()) continue;
        if (named == scheme) return entry;
        if (named.empty() && plain.empty()) plain = entry;
    }
    return plain;
}

std::wstring CUserProxy::ServerForLog() const {
    const size_t at = m_strServer.rfind(L'@');
    return at == std::wstring::npos ? m_strServer : m_strServer.substr(at + 1);
}

bool CUserProxy::AskWinHttp(const std::wstring& url, DWORD flags, const wchar_t* script, const std::wstring& scheme) {
    HINTERNET session = WinHttpOpen(CSimpleDownloader::kUserAgent, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    if (!Succeeded(session != nullptr, L"WinHttpOpen")) return false;
    WinHttpSetTimeouts(session, kScriptTimeout, kScriptTimeout, kScriptTimeout, kScriptTimeout);
    WINHTTP_AUTOPROXY_OPTIONS options{};
    options.dwFlags = flags;
    if (flags & WINHTTP_AUTOPROXY_AUTO_DETECT)
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    options.lpszAutoConfigUrl = script;
    // The script's host may ask for the user's own logon.
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    const BOOL found = WinHttpGetProxyForUrl(session, url.c_str(), &options, &info);
    const DWORD error = GetLastError();
    GlobalText proxy{}, bypass{};
    proxy.text = info.lpszProxy;
    bypass.text = info.lpszProxyBypass;
    WinHttpCloseHandle(session);
    if (!found) {
        // Finding nothing is the usual answer where there is no such service.
        if (error != ERROR_WINHTTP_AUTODETECTION_FAILED) LogFailure(L"WinHttpGetProxyForUrl", error);
        return false;
    }
    // "DIRECT" in a script: no proxy for this URL.
    if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) return false;
    m_strServer = PickForScheme(proxy.Get(), scheme);
    m_strBypass = bypass.Get();
    return !m_strServer.empty();
}

bool CUserProxy::Find(const std::wstring& url) {
    m_strServer.clear();
    m_strBypass.clear();
    m_strSource.clear();
    const std::wstring scheme = SchemeOf(url);
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    {
        CImpersonateUser user;
        if (!Succeeded(WinHttpGetIEProxyConfigForCurrentUser(&config), L"WinHttpGetIEProxyConfigForCurrentUser"))
            return false;
        GlobalText script{}, proxy{}, bypass{};
        script.text = config.lpszAutoConfigUrl;
        proxy.text = config.lpszProxy;
        bypass.text = config.lpszProxyBypass;
        // While still acting for the user: the script may be a file of theirs
        // or on a host that wants their logon.
        if (config.fAutoDetect && AskWinHttp(url, WINHTTP_AUTOPROXY_AUTO_DETECT, nullptr, scheme)) {
            m_strSource = L"automatic detection";
            return true;
        }
        if (script.text && *script.text && AskWinHttp(url, WINHTTP_AUTOPROXY_CONFIG_URL, script.text, scheme)) {
            m_strSource = L"configuration script " + script.Get();
            return true;
        }
        m_strServer = PickForScheme(proxy.Get(), scheme);
        m_strBypass = bypass.Get();
    }
    if (m_strServer.empty()) return false;
    m_strSource = L"fixed proxy";
    return true;
}
