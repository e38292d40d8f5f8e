#include "CUserProxy.h"

#include <winhttp.h>

#include <cwctype>
#include <mutex>

#include "CImpersonateUser.h"
#include "CSimpleDownloader.h"
#include "FailureLog.h"
#include "WinHandle.h"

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

WINHTTP_AUTOPROXY_OPTIONS CUserProxy::AutoProxyOptions(const wchar_t* script) {
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (script) {
        options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = script;
        // The user named this host: it may ask for the user's own logon.
        options.fAutoLogonIfChallenged = TRUE;
    } else {
        options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
        options.fAutoLogonIfChallenged = FALSE;
    }
    return options;
}

// One lookup, shared by the caller that waits for it and the thread that
// runs it. A stop lets the caller go on while the thread still runs; the
// last of the two to let go frees it.
struct CUserProxy::Search {
    std::wstring url;
    std::mutex lock;
    // Under the lock, from here on.
    bool abandoned = false;  // the caller went on: nothing more is logged
    bool found = false;
    std::wstring server, bypass, source;

    void Run();
    bool Ask(const wchar_t* script, const std::wstring& scheme, std::wstring& server, std::wstring& bypass);
    // A failed call, on its line, unless the caller went on: a lookup that
    // ends late must not write into a log that has moved on.
    void Failure(const wchar_t* call, DWORD error) {
        std::lock_guard<std::mutex> hold(lock);
        if (!abandoned) LogFailure(call, error);
    }
};

bool CUserProxy::Search::Ask(const wchar_t* script, const std::wstring& scheme, std::wstring& foundServer,
                             std::wstring& foundBypass) {
    HINTERNET session = WinHttpOpen(CSimpleDownloader::kUserAgent, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session) {
        Failure(L"WinHttpOpen", GetLastError());
        return false;
    }
    WinHttpSetTimeouts(session, kScriptTimeout, kScriptTimeout, kScriptTimeout, kScriptTimeout);
    WINHTTP_AUTOPROXY_OPTIONS options = AutoProxyOptions(script);
    WINHTTP_PROXY_INFO info{};
    const BOOL gotten = WinHttpGetProxyForUrl(session, url.c_str(), &options, &info);
    const DWORD error = GetLastError();
    GlobalText proxy{}, bypassList{};
    proxy.text = info.lpszProxy;
    bypassList.text = info.lpszProxyBypass;
    WinHttpCloseHandle(session);
    if (!gotten) {
        // Finding nothing is the usual answer where there is no such service.
        if (error != ERROR_WINHTTP_AUTODETECTION_FAILED) Failure(L"WinHttpGetProxyForUrl", error);
        return false;
    }
    // "DIRECT" in a script: no proxy for this URL.
    if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) return false;
    foundServer = PickForScheme(proxy.Get(), scheme);
    foundBypass = bypassList.Get();
    return !foundServer.empty();
}

void CUserProxy::Search::Run() {
    const std::wstring scheme = SchemeOf(url);
    std::wstring proxyServer, proxyBypass, how;
    {
        CImpersonateUser user;
        WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
        if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) {
            Failure(L"WinHttpGetIEProxyConfigForCurrentUser", GetLastError());
            return;
        }
        GlobalText script{}, proxy{}, bypassList{};
        script.text = config.lpszAutoConfigUrl;
        proxy.text = config.lpszProxy;
        bypassList.text = config.lpszProxyBypass;
        // While still acting for the user: the script may be a file of theirs
        // or on a host that wants their logon.
        if (config.fAutoDetect && Ask(nullptr, scheme, proxyServer, proxyBypass)) {
            how = L"automatic detection";
        } else if (script.text && *script.text && Ask(script.text, scheme, proxyServer, proxyBypass)) {
            how = L"configuration script " + script.Get();
        } else {
            proxyServer = PickForScheme(proxy.Get(), scheme);
            proxyBypass = bypassList.Get();
            if (!proxyServer.empty()) how = L"fixed proxy";
        }
    }
    std::lock_guard<std::mutex> hold(lock);
    found = !how.empty();
    server = std::move(proxyServer);
    bypass = std::move(proxyBypass);
    source = std::move(how);
}

DWORD WINAPI CUserProxy::SearchThread(void* parameter) {
    // The thread's own share of the lookup, handed over at its start.
    const std::unique_ptr<std::shared_ptr<Search>> search(static_cast<std::shared_ptr<Search>*>(parameter));
    try {
        (*search)->Run();
    } catch (...) {
        // Nothing may leave a thread's entry; the caller finds no proxy.
    }
    return 0;
}

CUserProxy::Outcome CUserProxy::Find(const std::wstring& url, HANDLE stopEvent) {
    m_strServer.clear();
    m_strBypass.clear();
    m_strSource.clear();
    if (stopEvent && WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0) return Outcome::Stopped;
    auto search = std::make_shared<Search>();
    search->url = url;
    auto share = std::make_unique<std::shared_ptr<Search>>(search);
    WinHandle thread(CreateThread(nullptr, 0, SearchThread, share.get(), 0, nullptr));
    if (!thread) {
        LogFailure(L"CreateThread of the proxy lookup", GetLastError());
        return Outcome::NoProxy;
    }
    share.release();  // the thread's now
    const HANDLE waits[2] = {thread.Get(), stopEvent};
    const DWORD woke = WaitForMultipleObjects(stopEvent ? 2 : 1, waits, FALSE, INFINITE);
    if (woke == WAIT_FAILED) LogFailure(L"WaitForMultipleObjects", GetLastError());
    std::lock_guard<std::mutex> hold(search->lock);
    if (woke != WAIT_OBJECT_0) {
        search->abandoned = true;
        return woke == WAIT_OBJECT_0 + 1 ? Outcome::Stopped : Outcome::NoProxy;
    }
    if (!search->found) return Outcome::NoProxy;
    m_strServer = search->server;
    m_strBypass = search->bypass;
    m_strSource = search->source;
    return Outcome::Found;
}
