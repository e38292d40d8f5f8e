// The loopback release-notes server seen through plain synchronous WinHTTP:
// does it answer as routes.json says, and log what reached it?
#include <windows.h>
#include <winhttp.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "NotesServer.h"
#include "WideText.h"

namespace {
using widetext::Utf8;

// Sent by Fetch and expected again in the server's log.
constexpr wchar_t kUserAgent[] = L"NotesServerTest/1.0";

// Owns one WinHTTP handle and closes it at the end of its scope. Copying is deleted because two
// owners would close the same handle twice. Fetch declares session, connection and request in that
// order, so they close in reverse, each before the one it was opened from.
class Internet {
public:
    explicit Internet(HINTERNET h = nullptr) : m_h(h) {}
    ~Internet() {
        if (m_h) WinHttpCloseHandle(m_h);
    }
    Internet(const Internet&) = delete;
    Internet& operator=(const Internet&) = delete;
    HINTERNET Get() const { return m_h; }
    explicit operator bool() const { return m_h != nullptr; }

private:
    HINTERNET m_h;
};

// When error is not 0, status and body hold what had arrived by then: a failure while reading
// keeps the status and the bytes already read.
struct Answer {
    DWORD error = 0;  // the first failing call's GetLastError
    DWORD status = 0;
    std::string body;
};

// Makes one blocking GET and returns at the first WinHTTP call that fails. An HTTP status such as
// 404 or 503 is an answer like 200 and leaves error at 0.
Answer Fetch(const std::wstring& url) {
    Answer answer;
    // The returned copy is made before the handles in scope are closed, so closing them cannot
    // change the error that is reported.
    auto failed = [&answer] {
        answer.error = GetLastError();
        return answer;
    };
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // A length of -1 with a null pointer asks for pointers into url itself instead of copies.
    // These parts are not null-terminated, so each must be cut out by its length.
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return failed();
    auto part = [](const wchar_t* text, DWORD length) { return text ? std::wstring(text, length) : std::wstring(); };
    const std::wstring host = part(parts.lpszHostName, parts.dwHostNameLength);
    // The extra part begins at the question mark, so "/odd" and "?x=1&y=2" join again to the full
    // path that the routes are keyed by.
    const std::wstring object =
        part(parts.lpszUrlPath, parts.dwUrlPathLength) + part(parts.lpszExtraInfo, parts.dwExtraInfoLength);

    // The proxy is ruled out so that no proxy setting can come between the test and the loopback
    // server.
    Internet session(
        WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return failed();
    // Nothing here may wait long: a broken server must fail the test, not hang it.
    WinHttpSetTimeouts(session.Get(), 10000, 10000, 10000, 10000);
    // No traffic yet: a server that is down shows only when the request is sent.
    Internet connection(WinHttpConnect(session.Get(), host.c_str(), parts.nPort, 0));
    if (!connection) return failed();
    // The null version means HTTP/1.1, which the test expects in the log. Without the secure flag
    // an https URL would be spoken to in plain HTTP.
    Internet request(WinHttpOpenRequest(connection.Get(), L"GET", object.c_str(), nullptr, WINHTTP_NO_REFERER,
                                        WINHTTP_DEFAULT_ACCEPT_TYPES,
                                        parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
    if (!request) return failed();
    // Wine waits for the status line without end unless told (the timeouts above do not cover it).
    DWORD responseTimeout = 10000;
    WinHttpSetOption(request.Get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseTimeout, sizeof responseTimeout);
    // The second call runs only if the first succeeded, so GetLastError belongs to the one that
    // failed.
    if (!WinHttpSendRequest(request.Get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request.Get(), nullptr))
        return failed();
    DWORD size = sizeof answer.status;
    // The number flag delivers the status as a DWORD instead of text.
    if (!WinHttpQueryHeaders(request.Get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &answer.status, &size, WINHTTP_NO_HEADER_INDEX))
        return failed();
    char buffer[4096];
    // The append is the loop's step, so it runs after each read that brought bytes, and a read of
    // 0 bytes ends the body before it. A read may bring less than the buffer holds.
    for (DWORD read = 0;; answer.body.append(buffer, read)) {
        if (!WinHttpReadData(request.Get(), buffer, sizeof buffer, &read)) return failed();
        if (read == 0) break;
    }
    return answer;
}

class NotesServerTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running. Clearing the log lets a test count
    // its own requests from zero.
    void SetUp() override {
        ASSERT_GT(notestest::Port(), 0) << "no server: is the notes_server fixture running? state folder "
                                        << Utf8(notestest::StateDir());
        notestest::ClearRequests();
    }
};

// The rows are fetched once each in table order, and the log is then compared row by row. Order
// matters for the /seq rows, where each request moves the sequence on, and the last two rows show
// that the query is part of the route's key.
TEST_F(NotesServerTest, AnswersAsTheRoutesSay) {
    notestest::SetRoutes(R"({
        "/Win-Orvane/updatenotes/en-US/Win-Orvane.xml": {"body": "<notes>\u00e9</notes>",
                                                          "headers": {"Content-Type": "text/xml"}},
        "/seq": [{"status": 503, "body": "busy"}, {"status": 200, "body": "ready"}],
        "/zero": {"body_base64": "YQBi/w=="},
        "/odd?x=1&y=2": {"status": 600}
    })");
    const struct {
        const wchar_t* path;
        DWORD status;
        // A std::string, since one body holds a zero byte: built with the length 4 it stays whole,
        // where a plain literal would end after "a".
        std::string body;
    } cases[] = {
        {L"/Win-Orvane/updatenotes/en-US/Win-Orvane.xml", 200, "<notes>\xc3\xa9</notes>"},
        {L"/seq", 503, "busy"},
        {L"/seq", 200, "ready"},
        {L"/seq", 200, "ready"},  // the last entry repeats
        {L"/zero", 200, std::string("a\0b\xff", 4)},
        {L"/odd?x=1&y=2", 600, ""},
        {L"/odd?x=1", 404, "no route for /odd?x=1\n"},
    };
    for (const auto& c : cases) {
        const Answer answer = Fetch(notestest::Url(c.path));
        EXPECT_EQ(answer.error, 0u) << Utf8(c.path);
        EXPECT_EQ(answer.status, c.status) << Utf8(c.path);
        EXPECT_EQ(answer.body, c.body) << Utf8(c.path);
    }

    const auto requests = notestest::Requests();
    // Must stop the test on a mismatch, as the loop indexes cases by the request's number. It also
    // shows that no fetch was silently repeated.
    ASSERT_EQ(requests.size(), std::size(cases));
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].path, Utf8(cases[i].path));
        EXPECT_EQ(requests[i].method, "GET");
        EXPECT_EQ(requests[i].httpVersion, "HTTP/1.1");
        EXPECT_EQ(requests[i].userAgent, Utf8(kUserAgent));
        EXPECT_EQ(requests[i].host, "127.0.0.1:" + std::to_string(notestest::Port()));
        EXPECT_FALSE(requests[i].tls);
    }
}

// The client may report a body cut after 4 of its 10 bytes as an error or as an early end, so
// either is accepted.
TEST_F(NotesServerTest, CutAnswerEndsInAnErrorOrAShortBody) {
    notestest::SetRoutes(R"({"/cut": {"body": "0123456789", "cut_after": 4}})");
    const Answer answer = Fetch(notestest::Url(L"/cut"));
    EXPECT_TRUE(answer.error != 0 || answer.body.size() < 10) << "error " << answer.error << ", " << answer.body;
    // Whatever did arrive must be the start of the body: "0123" is compared with the first 4
    // characters, and an empty body with an empty string.
    EXPECT_EQ(answer.body, std::string("0123456789").substr(0, answer.body.size()));
}

TEST_F(NotesServerTest, AnswersOverTls) {
    // Also skips when the server has no HTTPS port, so a machine without the certificate set up
    // does not fail.
    if (!notestest::TlsTrusted())
        GTEST_SKIP() << "HTTPS not tested: the CA could not be trusted in the Wine prefix (notes_server_start "
                        "says why)";
    notestest::SetRoutes(R"({"/secure.xml": {"body": "over tls"}})");
    const Answer answer = Fetch(notestest::TlsUrl(L"/secure.xml"));
    EXPECT_EQ(answer.error, 0u);
    EXPECT_EQ(answer.status, 200u);
    EXPECT_EQ(answer.body, "over tls");

    const auto requests = notestest::Requests();
    // Guards the requests[0] below against an empty log.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].tls);
    // The Host header repeats the URL's name and port, so it is localhost here and not 127.0.0.1.
    EXPECT_EQ(requests[0].host, "localhost:" + std::to_string(notestest::TlsPort()));
}

}  // namespace
