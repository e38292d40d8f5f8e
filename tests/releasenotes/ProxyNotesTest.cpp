// The release notes through the console user's proxy: what WinHTTP reads of
// the user's Internet settings, and the downloader against real proxies
// (tinyproxy, the fixture notes_proxy) in front of the loopback notes server,
// with a host name that only the proxies resolve.
#include <windows.h>
#include <winhttp.h>
#include <winsock2.h>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <optional>
#include <thread>

#include "CSimpleDownloader.h"
#include "CUserProxy.h"
#include "NotesProxy.h"
#include "NotesServer.h"
#include "UpdaterTestSupport.h"
#include "WinHandle.h"

using namespace updatertest;
using namespace notestest;

namespace {
constexpr DWORD kRetryWait = 300;

// Our texts hold no control characters: quotes and backslashes are all to escape.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::wstring Text(const wchar_t* text) { return text ? text : L"(none)"; }

// What WinHttpGetIEProxyConfigForCurrentUser gives: detect, script, proxy, bypass.
struct IeConfig {
    bool detect;
    std::wstring script, proxy, bypass;
    bool operator==(const IeConfig&) const = default;
};
void PrintTo(const IeConfig& c, std::ostream* out) {
    *out << "detect " << c.detect << ", script " << Utf8(c.script) << ", proxy " << Utf8(c.proxy) << ", bypass "
         << Utf8(c.bypass);
}

IeConfig ReadIeConfig() {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    EXPECT_TRUE(WinHttpGetIEProxyConfigForCurrentUser(&config)) << GetLastError();
    IeConfig read{config.fAutoDetect != FALSE, Text(config.lpszAutoConfigUrl), Text(config.lpszProxy),
                  Text(config.lpszProxyBypass)};
    for (wchar_t* text : {config.lpszAutoConfigUrl, config.lpszProxy, config.lpszProxyBypass})
        if (text) GlobalFree(text);
    return read;
}

// A loopback listener of the test's own: it answers its first connections
// with 503 and stops listening before the last of those answers goes out, so
// that every later connection to it is refused. (0: refused from the start.)
class BusyThenGone {
public:
    explicit BusyThenGone(int answers) {
        WSADATA data;
        m_started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
        SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int size = sizeof address;
        if (listener == INVALID_SOCKET || bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            listen(listener, 4) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            ADD_FAILURE() << "no loopback listener: " << WSAGetLastError();
            if (listener != INVALID_SOCKET) closesocket(listener);
            return;
        }
        m_port = ntohs(address.sin_port);
        if (answers == 0) {
            closesocket(listener);
            return;
        }
        m_thread = std::thread([listener, answers] {
            for (int n = 1; n <= answers; ++n) {
                // A client that never comes must not keep the test.
                fd_set ready;
                FD_ZERO(&ready);
                FD_SET(listener, &ready);
                timeval wait{60, 0};
                if (select(0, &ready, nullptr, nullptr, &wait) != 1) break;
                SOCKET client = accept(listener, nullptr, nullptr);
                if (client == INVALID_SOCKET) break;
                char request[4096];
                recv(client, request, sizeof request, 0);
                if (n == answers) closesocket(listener);
                const char answer[] =
                    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                send(client, answer, sizeof answer - 1, 0);
                shutdown(client, SD_SEND);
                closesocket(client);
                if (n == answers) return;
            }
            closesocket(listener);
        });
    }
    ~BusyThenGone() {
        if (m_thread.joinable()) m_thread.join();
        if (m_started) WSACleanup();
    }
    BusyThenGone(const BusyThenGone&) = delete;
    BusyThenGone& operator=(const BusyThenGone&) = delete;
    std::wstring Url(const std::wstring& path) const { return L"http://127.0.0.1:" + std::to_wstring(m_port) + path; }

private:
    bool m_started = false;
    int m_port = 0;
    std::thread m_thread;
};
}  // namespace

// Which of the user's settings WinHTTP reads (under Wine 8: the browser's
// connection settings only; the plain values beside them are not read, and
// with no settings at all it answers automatic detection).
TEST(UserProxySettingsTest, WhatWinHttpReads) {
    struct Case {
        const char* what;
        std::optional<UserProxySettings> connection;  // DefaultConnectionSettings
        bool plainValues;                             // ProxyEnable 1, ProxyServer, AutoConfigURL written as well
        IeConfig expected;
    };
    const Case cases[] = {
        {"nothing set", std::nullopt, false, {true, L"(none)", L"(none)", L"(none)"}},
        {"fixed proxy",
         UserProxySettings{true, "127.0.0.1:3128", "<local>", false, "", false},
         false,
         {false, L"(none)", L"127.0.0.1:3128", L"<local>"}},
        {"proxy per scheme",
         UserProxySettings{true, "http=127.0.0.1:3128;https=127.0.0.1:3129", "", false, "", false},
         false,
         {false, L"(none)", L"http=127.0.0.1:3128;https=127.0.0.1:3129", L"(none)"}},
        {"configuration script",
         UserProxySettings{false, "", "", true, "http://127.0.0.1:8080/proxy.pac", false},
         false,
         {false, L"http://127.0.0.1:8080/proxy.pac", L"(none)", L"(none)"}},
        {"automatic detection",
         UserProxySettings{false, "", "", false, "", true},
         false,
         {true, L"(none)", L"(none)", L"(none)"}},
        {"direct only",
         UserProxySettings{false, "", "", false, "", false},
         false,
         {false, L"(none)", L"(none)", L"(none)"}},
        {"plain values only", std::nullopt, true, {true, L"(none)", L"(none)", L"(none)"}},
        {"plain values beside direct connection settings",
         UserProxySettings{false, "", "", false, "", false},
         true,
         {false, L"(none)", L"(none)", L"(none)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearUserProxy();
        if (c.connection) SetUserProxy(*c.connection);
        if (c.plainValues) SetUserProxyValues(true, L"127.0.0.1:3130", L"http://127.0.0.1:8081/other.pac");
        EXPECT_EQ(ReadIeConfig(), c.expected);
    }
    ClearUserProxy();
}

// The proxy is looked up acting for the console user. Refused that user's
// token (Windows, to an updater without the LocalSystem account), the
// lookup reads the updater's own settings and finds their proxy all the
// same, and says nothing of the refusal.
TEST(UserProxySettingsTest, FoundInTheUpdatersOwnSettingsWithoutTheUsersToken) {
    ClearUserProxy();
    SetUserProxy(UserProxySettings{true, "127.0.0.1:3128", "<local>", false, "", false});
    DeleteLog();
    {
        UserTokenRefused refused;
        CUserProxy proxy;
        EXPECT_EQ(proxy.Find(L"http://notes.example.test/Win-Orvane/updatenotes/en-US/Win-Orvane.xml"),
                  CUserProxy::Outcome::Found);
        EXPECT_EQ(proxy.Server(), L"127.0.0.1:3128");
        EXPECT_EQ(proxy.Bypass(), L"<local>");
        EXPECT_EQ(proxy.Source(), L"fixed proxy");
        EXPECT_FALSE(refused.SessionsAsked().empty());
        HANDLE token = nullptr;
        EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token));
    }
    EXPECT_EQ(LogMessages(), std::vector<std::wstring>{});
    ClearUserProxy();
}

// Detection may turn up a host that anyone on the network set up: it gets no
// logon of the user's. A script address the user set may.
TEST(UserProxySettingsTest, OnlyAConfiguredScriptHostMayAskForTheUsersLogon) {
    const wchar_t* const script = L"http://config.example.test/proxy.pac";
    struct Case {
        const char* what;
        const wchar_t* script;
        DWORD flags, detectFlags;
        BOOL autoLogon;
    };
    const Case cases[] = {
        {"automatic detection", nullptr, WINHTTP_AUTOPROXY_AUTO_DETECT,
         WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A, FALSE},
        {"configuration script", script, WINHTTP_AUTOPROXY_CONFIG_URL, 0, TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WINHTTP_AUTOPROXY_OPTIONS options = CUserProxy::AutoProxyOptions(c.script);
        EXPECT_EQ(options.dwFlags, c.flags);
        EXPECT_EQ(options.dwAutoDetectFlags, c.detectFlags);
        EXPECT_EQ(options.lpszAutoConfigUrl, c.script);
        EXPECT_EQ(options.fAutoLogonIfChallenged, c.autoLogon);
    }
}

TEST(UserProxySettingsTest, TheEntryForTheScheme) {
    struct Case {
        const wchar_t* list;
        const wchar_t* scheme;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"proxy:8080", L"http", L"proxy:8080"},
        {L"proxy:8080", L"https", L"proxy:8080"},
        {L"http=a:1;https=b:2", L"http", L"a:1"},
        {L"http=a:1;https=b:2", L"https", L"b:2"},
        {L"HTTP=a:1", L"http", L"a:1"},
        {L"https=b:2", L"http", L""},
        {L"ftp=f:21;c:3", L"http", L"c:3"},
        {L"http://a:1/", L"http", L"a:1"},
        {L"http=http://a:1", L"http", L"a:1"},
        {L" a:1 ; b:2 ", L"http", L"a:1"},
        {L"a:1 b:2", L"http", L"a:1"},
        {L"", L"http", L""},
        {L";;", L"http", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CUserProxy::PickForScheme(c.list, c.scheme), c.expected) << Utf8(c.list) << " for " << Utf8(c.scheme);
}

class ProxyNotesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(Port(), 0) << "the notes server does not run";
        ASSERT_NE(ProxyPort(Proxy::Open), 0) << "the proxies do not run";
        ClearMachine();
        ClearUserProxy();
        m_folder = TempFolder(L"proxy-downloader");
        m_target = m_folder + L"\\target.xml";
        m_quit.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        ClearRequests();
        DeleteLog();
        for (Proxy p : {Proxy::Open, Proxy::Refusing, Proxy::Asking}) m_marks[static_cast<int>(p)] = ProxyLogMark(p);
    }
    void TearDown() override {
        ClearUserProxy();
        RemoveTree(m_folder);
        ClearMachine();
    }
    DWORD Fetch(const std::wstring& url, DWORD timeout = 0) {
        CSimpleDownloader downloader(m_quit.Get(), kRetryWait);
        if (timeout) downloader.SetTimeout(timeout);
        return downloader.Download(url, m_target);
    }
    std::string ProxySaw(Proxy p) const { return ProxyLogSince(p, m_marks[static_cast<int>(p)]); }
    static size_t Count(const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
    // Our own lines, without the client's status reports.
    static std::vector<std::wstring> Lines() { return LogMessagesWithout(L"StatusCallback"); }
    static std::wstring Fixed(Proxy p, const wchar_t* how = L"fixed proxy") {
        return L"The direct connection failed, error 12007: the next attempts go through the proxy " + ProxyAddress(p) +
               L" (" + how + L")";
    }
    static std::wstring Wait(int count) {
        return L"Wait for " + std::to_wstring(kRetryWait) + L" ms before retry. nCount:" + std::to_wstring(count);
    }
    std::wstring m_folder, m_target;
    WinHandle m_quit;
    size_t m_marks[3] = {};
};

const std::string kNotes = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><notes>caf\xC3\xA9 through the proxy</notes>";
const std::wstring kNotFound = L"Request error: WinHttpSendRequest (API 5) failed, error 12007";

// A host that only the proxy resolves: the first attempt fails, the rest go
// through the proxy the settings name, and the body is the server's, byte for byte.
TEST_F(ProxyNotesTest, HostOnlyTheProxyReaches) {
    struct Case {
        const char* what;
        UserProxySettings settings;
        std::wstring how;  // the source the proxy line names
    };
    const std::string open = Utf8(ProxyAddress(Proxy::Open));
    const std::string pac = "function FindProxyForURL(url, host) { return \"PROXY " + open + "\"; }";
    const Case cases[] = {
        {"fixed proxy", {true, open, "<local>", false, "", false}, L"fixed proxy"},
        {"proxy per scheme", {true, "https=127.0.0.1:9;http=" + open, "", false, "", false}, L"fixed proxy"},
        {"configuration script",
         {false, "", "", true, Utf8(Url(L"/proxy.pac")), false},
         L"configuration script " + Url(L"/proxy.pac")},
        // Automatic detection finds no service here: the fixed proxy serves.
        {"detection that finds nothing, then the fixed proxy", {true, open, "", false, "", true}, L"fixed proxy"},
    };
    const std::wstring url = ProxyOnlyUrl(L"/proxy/notes.xml");
    const std::string requestLine = "GET " + Utf8(url) + " HTTP/1.1";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        SetRoutes(R"({"/proxy/notes.xml": {"body": )" + JsonString(kNotes) + R"(}, "/proxy.pac": {"body": )" +
                  JsonString(pac) + "}}");
        SetUserProxy(c.settings);
        EXPECT_EQ(Fetch(url), CSimpleDownloader::DOWNLOAD_OK);
        EXPECT_EQ(ReadBytes(m_target), kNotes);
        const std::vector<std::wstring> expected = {
            kNotFound,
            L"The direct connection failed, error 12007: the next attempts go through the proxy " +
                ProxyAddress(Proxy::Open) + L" (" + c.how + L")",
            Wait(0)};
        EXPECT_EQ(Lines(), expected);
        EXPECT_EQ(Count(ProxySaw(Proxy::Open), requestLine), 1u) << ProxySaw(Proxy::Open);
        std::vector<std::string> paths;
        for (const Request& r : Requests()) paths.push_back(r.path);
        std::vector<std::string> expectedPaths = {"/proxy/notes.xml"};
        if (c.settings.script) expectedPaths.insert(expectedPaths.begin(), "/proxy.pac");
        EXPECT_EQ(paths, expectedPaths);
    }
}

// The same notes over a direct connection and through the proxy.
TEST_F(ProxyNotesTest, TheSameBodyAsDirect) {
    SetRoutes(R"({"/proxy/notes.xml": {"body": )" + JsonString(kNotes) + "}}");
    SetUserProxy({true, Utf8(ProxyAddress(Proxy::Open)), "", false, "", false});
    ASSERT_EQ(Fetch(Url(L"/proxy/notes.xml")), CSimpleDownloader::DOWNLOAD_OK);
    const std::string direct = ReadBytes(m_target);
    EXPECT_EQ(Lines(), std::vector<std::wstring>{}) << "a server that answers is reached directly";
    EXPECT_EQ(ProxySaw(Proxy::Open), "");
    ASSERT_EQ(Fetch(ProxyOnlyUrl(L"/proxy/notes.xml")), CSimpleDownloader::DOWNLOAD_OK);
    EXPECT_EQ(ReadBytes(m_target), direct);
    EXPECT_EQ(direct, kNotes);
}

// What does not go to the proxy, and how a proxy that will not serve ends.
TEST_F(ProxyNotesTest, WhenAndHowTheProxyEnds) {
    struct Case {
        const char* what;
        std::optional<Proxy> proxy;  // the user's fixed proxy
        std::wstring url;
        std::string routes;
        DWORD timeout;
        DWORD result;
        std::vector<std::wstring> lines;  // our own lines, in order
        size_t proxyRequests;             // what the proxy's log shows of the URL
    };
    // Not 127.0.0.1, the proxy's own host: Wine 8 sends a request for the
    // proxy's host name in origin form, as if there were no proxy.
    const std::wstring dead = L"http://localhost:9/proxy/notes.xml";
    const std::wstring only = ProxyOnlyUrl(L"/proxy/notes.xml");
    const std::wstring no200 = L"HTTP status code is no 200, it's ";
    const std::wstring refused = L"Request error: WinHttpSendRequest (API 5) failed, error 12029";
    auto via = [](Proxy p, DWORD error) {
        return L"The direct connection failed, error " + std::to_wstring(error) +
               L": the next attempts go through the proxy " + ProxyAddress(p) + L" (fixed proxy)";
    };
    const Case cases[] = {
        {"no proxy set: three direct attempts as ever",
         std::nullopt,
         only,
         "{}",
         0,
         CSimpleDownloader::NETWORK_ERROR,
         {kNotFound, Wait(0), kNotFound, Wait(1), kNotFound, Wait(2)},
         0},
        {"connection refused: the proxy cannot connect either",
         Proxy::Open,
         dead,
         "{}",
         0,
         CSimpleDownloader::NETWORK_ERROR,
         {refused, via(Proxy::Open, 12029), Wait(0),
          L"Answer through the proxy " + ProxyAddress(Proxy::Open) + L": 500 Unable to connect", no200 + L"500.",
          L"Http code is 5xx, server temporary unavaiable.", Wait(1),
          L"Answer through the proxy " + ProxyAddress(Proxy::Open) + L": 500 Unable to connect", no200 + L"500.",
          L"Http code is 5xx, server temporary unavaiable.", Wait(2)},
         2},
        {"a server that was reached and never answers: no proxy",
         Proxy::Open,
         Url(L"/proxy/notes.xml"),
         R"({"/proxy/notes.xml": {"no_answer": true}})",
         1000,
         CSimpleDownloader::NETWORK_ERROR,
         {},  // the time-out's lines are the direct fetch's own
         0},
        {"the proxy refuses",
         Proxy::Refusing,
         only,
         "{}",
         0,
         CSimpleDownloader::SERVER_ERROR,
         {kNotFound, via(Proxy::Refusing, 12007), Wait(0),
          L"Answer through the proxy " + ProxyAddress(Proxy::Refusing) + L": 403 Access denied", no200 + L"403.",
          L"Http status code is error: quit."},
         0},
        {"the proxy asks for credentials",
         Proxy::Asking,
         only,
         "{}",
         0,
         CSimpleDownloader::SERVER_ERROR,
         {kNotFound, via(Proxy::Asking, 12007), Wait(0),
          L"The proxy " + ProxyAddress(Proxy::Asking) + L" asks for credentials: 407 Proxy Authentication Required",
          no200 + L"407.", L"Http status code is error: quit."},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        SetRoutes(c.routes);
        if (c.proxy) SetUserProxy({true, Utf8(ProxyAddress(*c.proxy)), "", false, "", false});
        EXPECT_EQ(Fetch(c.url, c.timeout), c.result);
        EXPECT_EQ(GetFileAttributesW(m_target.c_str()), INVALID_FILE_ATTRIBUTES);
        if (c.timeout) {
            for (const std::wstring& line : Lines()) EXPECT_EQ(line.find(L"proxy"), std::wstring::npos) << Utf8(line);
        } else {
            EXPECT_EQ(Lines(), c.lines);
        }
        const Proxy seen = c.proxy.value_or(Proxy::Open);
        EXPECT_EQ(Count(ProxySaw(seen), "GET " + Utf8(c.url)), c.proxyRequests) << ProxySaw(seen);
    }
}

// A proxy named with a user and a password: neither reaches the log.
TEST_F(ProxyNotesTest, NoCredentialsInTheLog) {
    SetUserProxy({true, "notes-user:notes-secret@" + Utf8(ProxyAddress(Proxy::Asking)), "", false, "", false});
    Fetch(ProxyOnlyUrl(L"/proxy/notes.xml"));
    const std::wstring log = ReadLogText();
    EXPECT_NE(log.find(L"the next attempts go through the proxy " + ProxyAddress(Proxy::Asking) + L" (fixed proxy)"),
              std::wstring::npos)
        << Utf8(log);
    EXPECT_EQ(log.find(L"notes-secret"), std::wstring::npos) << Utf8(log);
    EXPECT_EQ(log.find(L"notes-user"), std::wstring::npos) << Utf8(log);
}

// A configuration script whose host never answers: the stop ends the wait
// for the lookup as promptly as any other wait, and no attempt follows.
TEST_F(ProxyNotesTest, StopEndsAStalledLookup) {
    // Far longer than the wait allowed for the stop; a lookup that ran to its
    // end would go on through the open proxy and fetch the notes.
    const std::string pac =
        "function FindProxyForURL(url, host) { return \"PROXY " + Utf8(ProxyAddress(Proxy::Open)) + "\"; }";
    SetRoutes(R"({"/stall.pac": {"delay_ms": 20000, "body": )" + JsonString(pac) + "}}");
    SetUserProxy({false, "", "", true, Utf8(Url(L"/stall.pac")), false});
    constexpr auto kPromptly = std::chrono::milliseconds(2000);
    std::chrono::steady_clock::time_point stopped;
    std::thread stopper([&] {
        WaitUntil([] {
            for (const Request& r : Requests())
                if (r.path == "/stall.pac") return true;
            return false;
        });
        stopped = std::chrono::steady_clock::now();
        SetEvent(m_quit.Get());
    });
    EXPECT_EQ(Fetch(ProxyOnlyUrl(L"/proxy/notes.xml")), CSimpleDownloader::DOWNLOAD_CANCELLED);
    const auto ended = std::chrono::steady_clock::now();
    stopper.join();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(ended - stopped);
    std::cout << "the fetch ended " << took.count() << " ms after the stop\n";
    EXPECT_LT(took, kPromptly);
    EXPECT_EQ(Lines(), (std::vector<std::wstring>{kNotFound, Wait(0)}));
    EXPECT_EQ(GetFileAttributesW(m_target.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(ProxySaw(Proxy::Open), "");
}

// The user's proxy is looked up only for an attempt still to come: a direct
// attempt that cannot reach the host leads to one lookup (the script's
// request) unless it was the last.
TEST_F(ProxyNotesTest, NoLookupAfterTheLastAttempt) {
    const std::wstring no200 = L"HTTP status code is no 200, it's 503.";
    const std::wstring busy = L"Http code is 5xx, server temporary unavaiable.";
    const std::wstring refused = L"Request error: WinHttpSendRequest (API 5) failed, error 12029";
    struct Case {
        const char* what;
        int answers;  // 503s before the host is gone
        std::vector<std::wstring> lines;
        size_t lookups;  // requests for the script
    };
    const Case cases[] = {
        {"gone from the first attempt", 0, {refused, Wait(0), refused, Wait(1), refused, Wait(2)}, 1},
        {"gone from the second attempt", 1, {no200, busy, Wait(0), refused, Wait(1), refused, Wait(2)}, 1},
        {"gone at the last attempt", 2, {no200, busy, Wait(0), no200, busy, Wait(1), refused, Wait(2)}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // A script address of the case's own: WinHTTP may keep what a script
        // said for its address.
        const std::string script = "/direct.pac?" + std::to_string(c.answers);
        SetRoutes(R"({")" + script + R"(": {"body": "function FindProxyForURL(url, host) { return \"DIRECT\"; }"}})");
        SetUserProxy({false, "", "", true, Utf8(Url(Utf16(script))), false});
        BusyThenGone host(c.answers);
        EXPECT_EQ(Fetch(host.Url(L"/notes.xml")), CSimpleDownloader::NETWORK_ERROR);
        EXPECT_EQ(Lines(), c.lines);
        EXPECT_EQ(Requests().size(), c.lookups);
    }
}
