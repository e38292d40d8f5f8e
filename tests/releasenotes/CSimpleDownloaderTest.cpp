/*
 * Runs the downloader against a loopback server whose answers are set per path as JSON, then
 * compares four things: the result code, the target file, the requests the server saw and the
 * lines in the log. The fixture holds the target path, the retry pause and the quit event, and
 * Fetch builds a fresh downloader from them for each call. Tests therefore set routes and change
 * fixture fields before fetching. Log and request list pile up until cleared, so tests with
 * several rows or parts clear what they are about to count.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <thread>

#include "CSimpleDownloader.h"
#include "NotesServer.h"
#include "UpdaterTestSupport.h"
#include "WinHandle.h"

using namespace updatertest;

namespace {
// Used both for the downloader's pause and for the text Wait() expects, so the two stay equal when
// it changes.
constexpr DWORD kRetryWait = 300;
// For the rows that run into a time-out; one test keeps the real ten seconds.
constexpr DWORD kShortTimeout = 1000;

// Shared state for the tests: changing m_target or m_retryWait takes effect at the next Fetch, and
// setting m_quit from another thread stops one that is running.
class CSimpleDownloaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearMachine();
        m_folder = TempFolder(L"downloader");
        m_target = m_folder + L"\\target.xml";
        // Manual reset: once set, the event stays set for every later wait. A test that goes on
        // after a stop must call ResetEvent first, or its next download is cancelled too.
        m_quit.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        notestest::ClearRequests();
        DeleteLog();
    }
    void TearDown() override {
        RemoveTree(m_folder);
        ClearMachine();
    }
    // A timeout of 0 leaves the downloader's own default in place. The downloader is destroyed
    // before this returns, which NoReportAfterAStoppedDownload relies on.
    DWORD Fetch(const std::wstring& url, DWORD timeout = 0) {
        CSimpleDownloader downloader(m_quit.Get(), m_retryWait);
        if (timeout) downloader.SetTimeout(timeout);
        return downloader.Download(url, m_target);
    }
    bool TargetExists() const { return GetFileAttributesW(m_target.c_str()) != INVALID_FILE_ATTRIBUTES; }
    // Returns the messages that begin with the prefix, in log order; rfind with position 0 tests
    // the start of the text alone.
    static std::vector<std::wstring> Lines(const std::wstring& prefix) {
        std::vector<std::wstring> lines;
        for (const std::wstring& m : LogMessages())
            if (m.rfind(prefix, 0) == 0) lines.push_back(m);
        return lines;
    }
    // A failed call's line names its code; the entry's Err field holds that same code.
    static void ExpectErrFieldsTellTheCode(const char* what) {
        const std::wstring named = L"failed, error ";
        for (const LogEntry& entry : ReadLog()) {
            const size_t at = entry.message.find(named);
            if (at == std::wstring::npos) continue;
            EXPECT_EQ(entry.error, std::wcstol(entry.message.c_str() + at + named.size(), nullptr, 10))
                << what << ": " << Utf8(entry.message);
        }
    }
    std::wstring m_folder, m_target;
    WinHandle m_quit;
    DWORD m_retryWait = kRetryWait;
};

// Wait(0) is "Wait for 300 ms before retry. nCount:0". It uses the constant and not m_retryWait,
// so a test that changes the field has to spell the text out.
std::wstring Wait(int count) {
    return L"Wait for " + std::to_wstring(kRetryWait) + L" ms before retry. nCount:" + std::to_wstring(count);
}
}  // namespace

TEST_F(CSimpleDownloaderTest, StatusCodesAndWhatTheyLeave) {
    struct Case {
        const char* what;
        std::string routes;  // behaviour of /doc
        DWORD result;
        // An empty string and none differ: 204 must leave an empty file, while 404 must leave no
        // file at all.
        std::optional<std::string> body;  // none: no target file
        size_t requests;
        std::vector<std::wstring> lines;  // our own log lines, in order
    };
    const std::wstring no200 = L"HTTP status code is no 200, it's ";
    // A 503 or a body cut short is tried three times, and the third failure logs a wait line as
    // well, hence Wait(0) to Wait(2). A 404 or 600 is final after one request. In a routes array
    // each request takes the next answer, so "503 then 200" succeeds on its second request with
    // one wait line. The body with a zero byte needs its explicit length of 5, or the expected
    // string would end after "A".
    const Case cases[] = {
        {"200", R"({"status": 200, "body": "<notes/>"})", CSimpleDownloader::DOWNLOAD_OK, "<notes/>", 1, {}},
        {"201",
         R"({"status": 201, "body": "made"})",
         CSimpleDownloader::DOWNLOAD_OK,
         "made",
         1,
         {no200 + L"201.", L"Http code is 1xx/2xx, it ok."}},
        {"204",
         R"({"status": 204})",
         CSimpleDownloader::DOWNLOAD_OK,
         "",
         1,
         {no200 + L"204.", L"Http code is 1xx/2xx, it ok."}},
        {"3xx not followed",
         R"({"status": 300, "body": "choices"})",
         CSimpleDownloader::DOWNLOAD_OK,
         "choices",
         1,
         {no200 + L"300.", L"Http code is 3xx, it re-directed, it ok."}},
        {"404",
         R"({"status": 404, "body": "missing"})",
         CSimpleDownloader::SERVER_ERROR,
         std::nullopt,
         1,
         {no200 + L"404.", L"Http status code is error: quit."}},
        {"503 every time",
         R"({"status": 503, "body": "busy"})",
         CSimpleDownloader::NETWORK_ERROR,
         std::nullopt,
         3,
         {no200 + L"503.", L"Http code is 5xx, server temporary unavaiable.", Wait(0), no200 + L"503.",
          L"Http code is 5xx, server temporary unavaiable.", Wait(1), no200 + L"503.",
          L"Http code is 5xx, server temporary unavaiable.", Wait(2)}},
        {"503 then 200",
         R"([{"status": 503}, {"status": 200, "body": "late"}])",
         CSimpleDownloader::DOWNLOAD_OK,
         "late",
         2,
         {no200 + L"503.", L"Http code is 5xx, server temporary unavaiable.", Wait(0)}},
        {"600",
         R"({"status": 600, "body": "odd"})",
         CSimpleDownloader::SERVER_ERROR,
         std::nullopt,
         1,
         {no200 + L"600."}},
        {"empty body", R"({"status": 200})", CSimpleDownloader::DOWNLOAD_OK, "", 1, {}},
        {"zero byte and bytes that are not UTF-8",
         R"({"status": 200, "body_base64": "QQBC/8A="})",
         CSimpleDownloader::DOWNLOAD_OK,
         std::string("A\0B\xff\xc0", 5),
         1,
         {}},
        {"body cut short",
         R"({"status": 200, "body": "0123456789abcdef", "cut_after": 4})",
         CSimpleDownloader::NETWORK_ERROR,
         std::nullopt,
         3,
         {L"Body ended after 4 of 16 bytes", Wait(0), L"Body ended after 4 of 16 bytes", Wait(1),
          L"Body ended after 4 of 16 bytes", Wait(2)}},
    };
    for (const Case& c : cases) {
        DeleteLog();
        notestest::ClearRequests();
        notestest::SetRoutes(std::string(R"({"/doc": )") + c.routes + "}");
        // A file already in place shows that success replaces the old content, even with an empty
        // body, and that failure removes it.
        WriteBytes(m_target, "left over");
        EXPECT_EQ(Fetch(notestest::Url(L"/doc")), c.result) << c.what;
        if (c.body) {
            EXPECT_EQ(ReadBytes(m_target), *c.body) << c.what;
        } else {
            EXPECT_FALSE(TargetExists()) << c.what << ": an existing file is deleted, not restored";
        }
        EXPECT_EQ(notestest::Requests().size(), c.requests) << c.what;
        // The client's status reports are filtered out and the rest must match exactly, so an
        // extra or reordered line fails the row.
        EXPECT_EQ(LogMessagesWithout(L"StatusCallback status:"), c.lines) << c.what;
    }
}

TEST_F(CSimpleDownloaderTest, RequestGoesOutAsGiven) {
    // The key includes the query string and the capitals, so the path has to arrive as it was
    // passed in.
    notestest::SetRoutes(R"({"/Win-Orvane/updatenotes/en-US/Win-Orvane.xml?x=1&y=2": {"body": "q"}})");
    EXPECT_EQ(Fetch(notestest::Url(L"/Win-Orvane/updatenotes/en-US/Win-Orvane.xml?x=1&y=2")),
              CSimpleDownloader::DOWNLOAD_OK);
    auto requests = notestest::Requests();
    // An assertion that ends the test, because the lines below index the first request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].userAgent, "VSU/0.0.0.0");
    EXPECT_FALSE(requests[0].tls);
    EXPECT_EQ(ReadBytes(m_target), "q");
}

TEST_F(CSimpleDownloaderTest, LocalFaultsEndAtOnce) {
    EXPECT_EQ(Fetch(L"not a url"), CSimpleDownloader::LOCAL_ERROR);
    // Nothing may be left once the failing call's line is taken out, so no retry or second error
    // line was logged.
    EXPECT_EQ(LogMessagesWithout(L"WinHttpCrackUrl failed, error "), std::vector<std::wstring>{})
        << "a text that is not a URL is logged by the failing call alone";

    notestest::SetRoutes(R"({"/doc": {"body": "x"}})");
    // The missing parent folder makes creating the target fail, although the server answers
    // properly.
    m_target = m_folder + L"\\no such folder\\target.xml";
    EXPECT_EQ(Fetch(notestest::Url(L"/doc")), CSimpleDownloader::LOCAL_ERROR);
    EXPECT_TRUE(LogHas(L"Failed to create file " + m_target + L"."));
    // The bad URL never reached the server, so this one request belongs to the second fetch: a
    // file that can't be created is not a reason to retry.
    EXPECT_EQ(notestest::Requests().size(), 1u);
}

TEST_F(CSimpleDownloaderTest, ConnectionRefusedIsRetried) {
    // Nobody listens on the discard port here.
    EXPECT_EQ(Fetch(L"http://127.0.0.1:9/doc"), CSimpleDownloader::NETWORK_ERROR);
    // One line for each failed attempt.
    const std::wstring refused = L"Request error: WinHttpSendRequest (API 5) failed, error 12029";
    // Each of the three attempts logs its error and then its wait, in that order.
    EXPECT_EQ(LogMessagesWithout(L"StatusCallback status:"),
              (std::vector<std::wstring>{refused, Wait(0), refused, Wait(1), refused, Wait(2)}));
    ExpectErrFieldsTellTheCode("refused");
    EXPECT_FALSE(TargetExists());
}

// Each failing step names the client's call and the system's error code, so
// that the causes can be told apart in the log.
TEST_F(CSimpleDownloaderTest, FailuresNameTheirCause) {
    struct Case {
        const char* what;
        std::wstring url;
        std::string routes;
        DWORD result;
        // Alternatives, not a sequence: the time-out row lists two codes because the system
        // decides which one is reported.
        std::vector<std::wstring> lines;  // the first one of its kind is one of these
        // Counts attempts that failed, not requests: the time-out row fails once and then
        // succeeds, so it expects 1 together with DOWNLOAD_OK.
        size_t failures;                  // failed attempts
    };
    const Case cases[] = {
        {"refused connection",
         L"http://127.0.0.1:9/doc",
         "{}",
         CSimpleDownloader::NETWORK_ERROR,
         {L"Request error: WinHttpSendRequest (API 5) failed, error 12029"},
         3},
        {"name lookup failure",
         L"http://nohost.invalid/doc",
         "{}",
         CSimpleDownloader::NETWORK_ERROR,
         {L"Request error: WinHttpSendRequest (API 5) failed, error 12007"},
         3},
        {"time-out",
         notestest::Url(L"/doc"),
         R"({"/doc": [{"no_answer": true}, {"body": "second"}]})",
         // Windows reports its own time-out code; Wine passes on the socket's (WSAETIMEDOUT).
         CSimpleDownloader::DOWNLOAD_OK,
         {L"Request error: WinHttpReceiveResponse (API 1) failed, error 12002",
          L"Request error: WinHttpReceiveResponse (API 1) failed, error 10060"},
         1},
        {"not a URL", L"not a url", "{}", CSimpleDownloader::LOCAL_ERROR, {L"WinHttpCrackUrl failed, error 12006"}, 1},
    };
    for (const Case& c : cases) {
        DeleteLog();
        notestest::SetRoutes(c.routes);
        // The short time-out keeps the unanswered request to about a second.
        EXPECT_EQ(Fetch(c.url, kShortTimeout), c.result) << c.what;
        auto errors = Lines(L"Request error: ");
        auto failed = Lines(L"WinHttp");
        // Failures are logged in two forms, "Request error: ..." for a request and "WinHttp..."
        // for the URL check. Joining both lists lets one count cover every row.
        errors.insert(errors.end(), failed.begin(), failed.end());
        // Must end the test when the list is empty, since front() is read next.
        ASSERT_FALSE(errors.empty()) << c.what;
        EXPECT_NE(std::find(c.lines.begin(), c.lines.end(), errors.front()), c.lines.end())
            << c.what << ": " << Utf8(errors.front());
        // One line per failure, nothing beside it.
        EXPECT_EQ(errors.size(), c.failures) << c.what;
        ExpectErrFieldsTellTheCode(c.what);
    }
}

// With the real ten seconds.
TEST_F(CSimpleDownloaderTest, StalledServerRunsIntoTheTimeout) {
    notestest::SetRoutes(R"({"/doc": [{"no_answer": true}, {"body": "second"}]})");
    // No time-out is passed, so the default applies and this test takes at least that long. The
    // first request goes unanswered, and the second brings the body after a single wait.
    EXPECT_EQ(Fetch(notestest::Url(L"/doc")), CSimpleDownloader::DOWNLOAD_OK);
    EXPECT_EQ(Lines(L"Wait for "), std::vector<std::wstring>{Wait(0)});
    EXPECT_EQ(notestest::Requests().size(), 2u);
    EXPECT_EQ(ReadBytes(m_target), "second");
}

TEST_F(CSimpleDownloaderTest, HttpsOnLocalhost) {
    if (!notestest::TlsTrusted())
        GTEST_SKIP() << "the test certificate could not be installed in the system's CA store; HTTPS not tested";
    notestest::SetRoutes(R"({"/secure.xml": {"body": "over tls"}})");
    EXPECT_EQ(Fetch(notestest::TlsUrl(L"/secure.xml")), CSimpleDownloader::DOWNLOAD_OK);
    EXPECT_EQ(ReadBytes(m_target), "over tls");
    auto requests = notestest::Requests();
    ASSERT_EQ(requests.size(), 1u);
    // Shows that the request really arrived over TLS and not by plain HTTP.
    EXPECT_TRUE(requests[0].tls);
}

// A body over the limit is refused at once, however it is sent; one at the
// limit arrives whole.
TEST_F(CSimpleDownloaderTest, BodiesOverTheLimitAreRefused) {
    // The rows sit on both sides of the edge: 10000 bytes pass and 10001 are refused.
    constexpr unsigned long long kLimit = 10000;
    struct Case {
        const char* what;
        std::string behaviour;
        DWORD result;
        std::wstring line;  // empty: no line of the limit
    };
    // With an announced length the size is known before the body is read, so the message can name
    // it. Without one the limit is noticed while reading, and the message gives the limit alone.
    const std::wstring announced = L"Body of 10001 bytes is larger than the limit of 10000 bytes";
    const std::wstring streamed = L"Body is larger than the limit of 10000 bytes";
    const Case cases[] = {
        {"announced over", R"({"body_size": 10001})", CSimpleDownloader::SERVER_ERROR, announced},
        {"chunked over", R"({"body_size": 10001, "chunked": true})", CSimpleDownloader::SERVER_ERROR, streamed},
        {"no length, far over", R"({"body_size": 50000000, "no_length": true})", CSimpleDownloader::SERVER_ERROR,
         streamed},
        {"announced at the limit", R"({"body_size": 10000})", CSimpleDownloader::DOWNLOAD_OK, L""},
        {"chunked at the limit", R"({"body_size": 10000, "chunked": true})", CSimpleDownloader::DOWNLOAD_OK, L""},
    };
    for (const Case& c : cases) {
        DeleteLog();
        notestest::ClearRequests();
        notestest::SetRoutes(R"({"/doc": )" + c.behaviour + "}");
        // Built here and not through Fetch, which has no way to set a size limit.
        CSimpleDownloader downloader(m_quit.Get(), m_retryWait);
        downloader.SetSizeLimit(kLimit);
        EXPECT_EQ(downloader.Download(notestest::Url(L"/doc"), m_target), c.result) << c.what;
        EXPECT_EQ(notestest::Requests().size(), 1u) << c.what << ": the server's answer is final";
        const auto lines = Lines(L"Body ");
        // Both limit messages start with "Body ", so this also catches the wrong one of the two,
        // or a second line.
        if (c.line.empty()) {
            EXPECT_TRUE(lines.empty()) << c.what;
            EXPECT_EQ(ReadBytes(m_target).size(), kLimit) << c.what;
        } else {
            EXPECT_EQ(lines, std::vector<std::wstring>{c.line}) << c.what;
            EXPECT_FALSE(TargetExists()) << c.what;
        }
    }
}

TEST_F(CSimpleDownloaderTest, StopEndsEveryWait) {
    // Before the start: nothing is fetched.
    SetEvent(m_quit.Get());
    notestest::SetRoutes(R"({"/doc": {"body": "x"}})");
    EXPECT_EQ(Fetch(notestest::Url(L"/doc")), CSimpleDownloader::DOWNLOAD_CANCELLED);
    EXPECT_FALSE(TargetExists());
    // One request is tolerated here; what the stop must guarantee is the cancelled result and no
    // target file.
    EXPECT_LE(notestest::Requests().size(), 1u);
    ResetEvent(m_quit.Get());

    // During the pause between attempts: no further attempt.
    DeleteLog();
    notestest::ClearRequests();
    notestest::SetRoutes(R"({"/doc": {"status": 503}})");
    // Far longer than the test should take, so it finishes promptly only if the event interrupts
    // the pause.
    m_retryWait = 60000;
    // Waits for the log line that announces the pause before stopping. On a fixed delay the stop
    // could land in the first attempt and test something else.
    std::thread stopper([&] {
        WaitUntil([] { return LogHas(L"Wait for 60000 ms before retry. nCount:0"); });
        SetEvent(m_quit.Get());
    });
    EXPECT_EQ(Fetch(notestest::Url(L"/doc")), CSimpleDownloader::DOWNLOAD_CANCELLED);
    // Joined before the event is reset, so that a late SetEvent can't cancel the next part.
    stopper.join();
    EXPECT_EQ(notestest::Requests().size(), 1u);
    EXPECT_EQ(Lines(L"Wait for "), std::vector<std::wstring>{L"Wait for 60000 ms before retry. nCount:0"});
    ResetEvent(m_quit.Get());

    // During a slow body: the partial file goes.
    notestest::ClearRequests();
    // 20000 bytes in pieces of 500 are 40 pieces, 100 ms apart: about four seconds, which leaves
    // ample time to stop in the middle.
    notestest::SetRoutes(R"({"/slow": {"body_size": 20000, "trickle_bytes": 500, "trickle_ms": 100}})");
    std::thread slowStopper([&] {
        // The target's appearance is the sign that the download has reached the body. This works
        // because the parts before left no file there.
        WaitUntil([&] { return GetFileAttributesW(m_target.c_str()) != INVALID_FILE_ATTRIBUTES; });
        Sleep(150);
        SetEvent(m_quit.Get());
    });
    EXPECT_EQ(Fetch(notestest::Url(L"/slow")), CSimpleDownloader::DOWNLOAD_CANCELLED);
    slowStopper.join();
    EXPECT_FALSE(TargetExists());
    EXPECT_EQ(notestest::Requests().size(), 1u);
}

// Stops at random moments; once Download has returned and the object is gone,
// the client reports nothing more to it. (Wine ends a closed request that is
// still waiting for an answer only at its time-out, so the stalled rounds take
// up to that time each: a short one here.)
TEST_F(CSimpleDownloaderTest, NoReportAfterAStoppedDownload) {
    // "/slow" needs about 200 ms (20 pieces, 10 ms apart) and "/stall" never answers, so a stop
    // within 60 ms comes before their end. "/late" answers after 40 ms, so the stop can fall on
    // either side of it.
    notestest::SetRoutes(R"({"/slow": {"body_size": 6000, "trickle_bytes": 300, "trickle_ms": 10},
                             "/stall": {"no_answer": true}, "/late": {"delay_ms": 40, "body": "x"}})");
    // A fixed seed, so a failing round can be repeated with the same delays.
    std::mt19937 random(4);
    for (int round = 0; round < 12; ++round) {
        ResetEvent(m_quit.Get());
        // Rounds 0, 1 and 2 take "/slow", "/stall" and "/late", then the cycle repeats: four
        // rounds for each path.
        const wchar_t* path = round % 3 == 0 ? L"/slow" : round % 3 == 1 ? L"/stall" : L"/late";
        int delay = std::uniform_int_distribution<int>(0, 60)(random);
        std::thread stopper([&] {
            Sleep(delay);
            SetEvent(m_quit.Get());
        });
        DWORD result = Fetch(notestest::Url(path), kShortTimeout);
        // Without the join a stopper still asleep after a quick "/late" could set the event in the
        // next round, after its reset.
        stopper.join();
        // Either result is right, depending on whether the stop or the answer came first.
        EXPECT_TRUE(result == CSimpleDownloader::DOWNLOAD_CANCELLED || result == CSimpleDownloader::DOWNLOAD_OK)
            << round << ": " << result;
        // The log is not cleared between rounds, so the count itself means little; it must just
        // stay the same over the next 30 ms, when the downloader no longer exists.
        size_t reports = Lines(L"StatusCallback status:").size();
        Sleep(30);
        EXPECT_EQ(Lines(L"StatusCallback status:").size(), reports) << "a report came after the end, round " << round;
    }
}
