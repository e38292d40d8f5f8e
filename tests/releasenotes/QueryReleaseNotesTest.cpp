#include "NotesServer.h"
#include "RegistryKeys.h"
#include "ReleaseNoteDocument.h"
#include "SessionFixture.h"

using namespace updatertest;

namespace {
const std::string kEnglishPath = "/Win-Orvane/updatenotes/en-US/Win-Orvane.xml";
const std::string kHeader = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n";
const std::string kNotes =
    "<project code='Win-Orvane'><platform name='windows'>"
    "<version from='2.0.0.0' to='2.0.9.9'><content><info>old notes</info></content></version>"
    "<version from='2.1.0.0' to='2.1.9.9'><content><info>&lt;b&gt;New in 2.1&lt;/b&gt;</info></content></version>"
    "</platform></project>";
const std::string kNewVersion = "Query\tQueryBegin\nQuery\tQueryProduct\tWin-Orvane\tOrvane\t2\t1000\t2.1.0.0\tT\n";

// The query with the service doubles and the release-notes server.
class QueryReleaseNotesTest : public SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        std::wstring platformKey = RegistryKeys::kPlatformsPrefix + std::wstring(kPlatform);
        SetString(platformKey, L"VDRSURL", notestest::Url(L"/{PLATFORM}/updatenotes/{LAN}/{PLATFORM}.xml"));
        SetDword(platformKey, L"RetryWait", 100);
        SetString(RegistryKeys::kUpdater, L"Version", L"2.1.0.0");
        m_page = GetReleaseNotePath();
        WriteBytes(m_page, "page of an earlier run");
        notestest::ClearRequests();
    }
    std::wstring m_page;
};
}  // namespace

TEST_F(QueryReleaseNotesTest, NewerVersionLeadsToThePage) {
    notestest::SetRoutes(R"({")" + kEnglishPath + R"(": {"body": ")" + kNotes + R"("}})");
    Scenario(kNewVersion + "Query\tQueryEnd\n");
    CVRUpdateUtil& session = Bound();
    ASSERT_TRUE(session.QueryVRSVer());
    ASSERT_TRUE(QueryFinished());
    EXPECT_EQ(ReadBytes(m_page), kHeader + "<b>New in 2.1</b>");
    EXPECT_EQ(notestest::Requests().size(), 1u);
    EXPECT_TRUE(LogHas(L"WriteTmpReleaseNoteFile success"));
    EXPECT_TRUE(session.IsNewVersionAvailable());
}

TEST_F(QueryReleaseNotesTest, NothingIsFetchedWithoutANewerVersionOrAfterAStop) {
    notestest::SetRoutes(R"({")" + kEnglishPath + R"(": {"body": ")" + kNotes + R"("}})");
    struct Case {
        const char* what;
        std::string scenario;
        bool stop;
    };
    const Case cases[] = {
        {"same version", "Query\tQueryProduct\tWin-Orvane\tOrvane\t2\t1000\t2.0.0.6\tT\nQuery\tQueryEnd\n", false},
        {"other product only", "Query\tQueryProduct\tWin-Orvane\tViewer\t2\t1000\t9.0\tT\nQuery\tQueryEnd\n", false},
        {"stopped while the service answers", kNewVersion + "Query\tSleep\t60000\nQuery\tQueryEnd\n", true},
    };
    for (const Case& c : cases) {
        Scenario(c.scenario);
        CVRUpdateUtil& session = Bound();
        ASSERT_TRUE(session.QueryVRSVer());
        if (c.stop) {
            ASSERT_TRUE(WaitUntil([] { return LogHas(L"QueryBegin"); }));
            session.QueryStop();
        }
        ASSERT_TRUE(QueryFinished());
        EXPECT_TRUE(notestest::Requests().empty()) << c.what;
        EXPECT_EQ(ReadBytes(m_page), "page of an earlier run") << c.what;
        m_session.reset();
    }
}

TEST_F(QueryReleaseNotesTest, StopDuringTheFetchLeavesAnEmptyPage) {
    notestest::SetRoutes(R"({")" + kEnglishPath +
                         R"(": {"body_size": 200000, "trickle_bytes": 1000, "trickle_ms": 100}})");
    Scenario(kNewVersion + "Query\tQueryEnd\n");
    CVRUpdateUtil& session = Bound();
    ASSERT_TRUE(session.QueryVRSVer());
    ASSERT_TRUE(WaitUntil([] { return !notestest::Requests().empty(); }));
    session.QueryStop();
    EXPECT_TRUE(session.m_bQueryFinished);
    EXPECT_EQ(ReadBytes(m_page), "") << "the fetch gave up; the page of the earlier run is emptied";
    EXPECT_TRUE(LogHas(L"Download release note file failed"));
    EXPECT_TRUE(LogHas(L"VDRS: other error, en-US, abort."));
}
