/*
 * Runs the update session's version query against a scripted service and checks what it leaves
 * behind. Each test lays down tab-separated script lines, binds a session, starts QueryVRSVer and
 * then reads the session's fields, the log and the journal of calls that the service received. The
 * answers arrive while the test thread goes on, so the tests wait on flags or log lines before
 * they compare anything. Log and journal outlive a single query, which is why several tests empty
 * them between steps. The later tests cover failed connects, repeated starts, and stops at
 * different moments of the query.
 */
#include <chrono>

#include "SessionFixture.h"

using namespace updatertest;

namespace {
class VersionQueryTest : public SessionFixture {
protected:
    // Runs one query to its end with the given script lines.
    CVRUpdateUtil& Query(const std::string& scenario) {
        Scenario(scenario);
        CVRUpdateUtil& session = Bound();
        // The log is emptied after the binding, so that its first line is the query's own;
        // MatchingReportGivesTheNewVersion compares from the very beginning of the log.
        DeleteLog();
        EXPECT_TRUE(session.QueryVRSVer());
        EXPECT_TRUE(QueryFinished());
        // Both conditions matter: once the running flag is down and the worker's last line is
        // written, a test can read or delete the log without the worker adding to it.
        EXPECT_TRUE(WaitUntil([&] { return !session.m_bQueryRunning && LogHas(L"QueryProcess finish"); }));
        return session;
    }
};

// The fields after QueryProduct are platform, product, kind, size in bytes, version and title.
// Kind 2 is logged as a new version, and its size of 1000 is kept.
const std::string kNewVersion2 =
    "Query\tQueryBegin\nQuery\tQueryProduct\tWin-Orvane\tOrvane\t2\t1000\t2.1.0.0\tOrvane 2.1\n"
    "Query\tQueryEnd\n";
}  // namespace

TEST(ParseVersionTest, PacksFourComponentsOfAtMost255) {
    struct Case {
        const wchar_t* text;
        uint32_t value;
    };
    // Missing components count as zero, empty ones are skipped (1..2 equals 1.2) and a fifth is
    // dropped. A component is read up to its first non-digit, so "2b" gives 2 and "v2" gives 0.
    // One component above 255 turns the whole result into 0: 2.300 is not read as 2.0.
    for (Case c : {Case{L"2.1.0.10", 0x0201000A}, Case{L"2.1.0.9", 0x02010009}, Case{L"2.1", 0x02010000},
                   Case{L"2.1.0.0", 0x02010000}, Case{L"1..2", 0x01020000}, Case{L".1.2.", 0x01020000},
                   Case{L"255.255.255.255", 0xFFFFFFFF}, Case{L"1.2.3.4.5", 0x01020304}, Case{L"2.300", 0},
                   Case{L"256", 0}, Case{L"1.2.3.256", 0}, Case{L"99999999999999999999.1", 0}, Case{L"", 0},
                   Case{L"abc", 0}, Case{L"v2.1", 0x00010000}, Case{L"2b.1-rc", 0x02010000}, Case{L"...", 0}})
        EXPECT_EQ(VersionQueryJob::ParseVersion(c.text), c.value) << Utf8(c.text);
}

TEST_F(VersionQueryTest, NewerVersionDecision) {
    struct Case {
        const wchar_t *current, *reported;
        bool newer;
    };
    for (Case c : {Case{L"2.1.0.9", L"2.1.0.10", true}, Case{L"2.1.0.10", L"2.1.0.9", false},
                   Case{L"2.1.0.0", L"2.1", false}, Case{L"2.1", L"2.1.0.0", false}, Case{L"1.2", L"1..2", false},
                   Case{L"2.0.0.6", L"2.300", false}, Case{L"2.300", L"0.0.0.1", true}, Case{L"", L"0.0.0.1", true},
                   Case{L"", L"0", false}, Case{L"2.0.0.6", L"", false}}) {
        // The installed version as the session reads it: from Orvane's Uninstall
        // entry; the reported one from the service's report.
        m_machine.installedVersion = c.current;
        InstallMachine();
        // The script writes a missing text as <null>, so the empty case tests a report without any
        // version.
        const std::string reported = *c.reported ? Utf8(c.reported) : "<null>";
        CVRUpdateUtil& session =
            Query("Query\tQueryProduct\tWin-Orvane\tOrvane\t3\t0\t" + reported + "\tT\nQuery\tQueryEnd\n");
        // The query itself may already have logged the same decision line, so the log is emptied
        // again to leave just the line of the call below.
        DeleteLog();
        EXPECT_EQ(session.IsNewVersionAvailable(), c.newer) << Utf8(c.current) << " / " << Utf8(c.reported);
        std::wstring line = std::wstring(L"Query old version") + c.current + L", new Version:" + c.reported +
                            L", update result:" + (c.newer ? L"1" : L"0");
        // Without a reported version the check answers no and logs nothing, hence the empty list.
        EXPECT_EQ(LogMessages(), *c.reported ? std::vector<std::wstring>{line} : std::vector<std::wstring>{});
    }
    // A query that the user stopped while the service was still answering.
    Scenario("Query\tQueryBegin\nQuery\tQueryProduct\tWin-Orvane\tOrvane\t2\t1000\t9.0\tT\n");
    // The script has no QueryEnd, so this query stays open until it is stopped.
    CVRUpdateUtil& stopped = Bound();
    ASSERT_TRUE(stopped.QueryVRSVer());
    // Stopping before the report came in would leave the version empty, and the refusal below
    // would then prove nothing about the stop.
    ASSERT_TRUE(
        WaitUntil([] { return LogHas(L"QueryProduct: platform:Win-Orvane, prodcutname:Orvane, version:9.0"); }));
    stopped.QueryStop();
    EXPECT_EQ(stopped.m_strNewVersion.Get(), L"9.0");
    EXPECT_FALSE(stopped.IsNewVersionAvailable()) << "a stopped query offers nothing";
}

TEST_F(VersionQueryTest, MatchingReportGivesTheNewVersion) {
    CVRUpdateUtil& session = Query(kNewVersion2);
    EXPECT_EQ(session.m_strNewVersion.Get(), L"2.1.0.0");
    EXPECT_EQ(session.m_ullNewSize.load(), 1000u);
    EXPECT_TRUE(session.m_bQueryReturned);
    auto log = LogMessages();
    // The range ends one past "Query event Ok", which makes log[query.size()] below the first line
    // written after it.
    std::vector<std::wstring> query(log.begin(), std::find(log.begin(), log.end(), L"Query event Ok") + 1);
    EXPECT_EQ(query, (std::vector<std::wstring>{
                         L"QueryProcess create Event OK", L"QueryProcess Connect Server stat:1", L"QueryBegin",
                         L"QueryProduct", L"QueryProduct: platform:Win-Orvane, prodcutname:Orvane, version:2.1.0.0",
                         L"QueryProduct: NV: Orvane 2.1 (Orvane) v2.1.0.0 (new version), 1000 bytes", L"QueryEnd",
                         L"Query event Ok"}));
    // A newer version: its release notes are fetched (here in vain) before the query ends.
    EXPECT_EQ(log[query.size()], L"Query old version2.0.0.6, new Version:2.1.0.0, update result:1");
    EXPECT_TRUE(LogHas(L"VDRS start Query: platform:Win-Orvane, Lan:en-US"));
    EXPECT_EQ(log.back(), L"QueryProcess finish");
    // The journal is compared whole, so one call too many, such as a stop, or a different order
    // would fail here.
    EXPECT_EQ(Journal(), (std::vector<std::wstring>{L"VSUConnectServer", L"VSUQueryPlatform\tWin-Orvane\t<null>",
                                                    L"VSUDisconnectServer"}));
    EXPECT_TRUE(session.IsNewVersionAvailable());
    EXPECT_TRUE(LogHas(L"Query old version2.0.0.6, new Version:2.1.0.0, update result:1"));
}

// A report counts when platform and product match exactly, case included. Its version is then
// taken whatever the kind, but the size comes from kinds 1 and 2 and stays 0 for the obsolete and
// the unsupported one. A missing version leaves the text empty while the size of 5 is still
// stored.
TEST_F(VersionQueryTest, WhatEachReportLeaves) {
    struct Case {
        const char* what;
        std::string reports;
        const wchar_t* version;
        uint64_t size;
        std::vector<std::wstring> lines;  // appear in the log in this order
    };
    const Case cases[] = {
        {"new product",
         "Win-Orvane\tOrvane\t1\t77\t2.2.0.0\tT",
         L"2.2.0.0",
         77,
         {L"QueryProduct: NP: T (Orvane) v2.2.0.0 (new product), 77 bytes"}},
        {"obsolete",
         "Win-Orvane\tOrvane\t3\t500\t1.0.0.0\tT",
         L"1.0.0.0",
         0,
         {L"QueryProduct: OV: T (Orvane) v1.0.0.0 (obsolete)"}},
        {"unsupported kind",
         "Win-Orvane\tOrvane\t10\t500\t2.5\tT",
         L"2.5",
         0,
         {L"QueryProduct: platform:Win-Orvane, prodcutname:Orvane, version:2.5",
          L"QueryProduct: UnsupportedResult=0000000A"}},
        {"other platform",
         "Mac-Orvane\tOrvane\t2\t500\t9.0\tT",
         L"",
         0,
         {L"QueryProduct others platform:Mac-Orvane, prodcutname:Orvane, version:9.0"}},
        {"product in other case",
         "Win-Orvane\torvane\t2\t500\t9.0\tT",
         L"",
         0,
         {L"QueryProduct others platform:Win-Orvane, prodcutname:orvane, version:9.0"}},
        {"no platform text",
         "<null>\tOrvane\t2\t500\t9.0\tT",
         L"",
         0,
         {L"QueryProduct others platform:(null), prodcutname:Orvane, version:9.0"}},
        {"no version text",
         "Win-Orvane\tOrvane\t2\t5\t<null>\tT",
         L"",
         5,
         {L"QueryProduct: platform:Win-Orvane, prodcutname:Orvane, version:(null)"}},
    };
    for (const Case& c : cases) {
        CVRUpdateUtil& session = Query("Query\tQueryBegin\nQuery\tQueryProduct\t" + c.reports + "\nQuery\tQueryEnd\n");
        EXPECT_EQ(session.m_strNewVersion.Get(), c.version) << c.what;
        EXPECT_EQ(session.m_ullNewSize.load(), c.size) << c.what;
        auto log = LogMessages();
        auto at = log.begin();
        for (const std::wstring& line : c.lines) {
            // The search goes on from the previous hit, so the lines have to appear in the listed
            // order, with others allowed between them.
            at = std::find(at, log.end(), line);
            EXPECT_NE(at, log.end()) << c.what << ": " << Utf8(line);
        }
        // Drops this case's session before the next script is written, so that the empty version
        // expected for the other platform is not judged against the 2.5 of the case before.
        m_session.reset();
    }
}

TEST_F(VersionQueryTest, SeveralMatchingReportsLastOneWins) {
    CVRUpdateUtil& session = Query(
        "Query\tQueryBegin\n"
        "Query\tQueryProduct\tWin-Orvane\tOrvane\t2\t100\t2.1.0.0\tA\n"
        "Query\tError\tWin-Orvane\tOrvane\t8007000E\n"
        "Query\tQueryProduct\tWin-Orvane\tOther\t2\t999\t7.0\tB\n"
        "Query\tQueryProduct\tWin-Orvane\tOrvane\t3\t300\t2.2.0.0\tC\n"
        "Query\tQueryEnd\n");
    EXPECT_EQ(session.m_strNewVersion.Get(), L"2.2.0.0");
    EXPECT_EQ(session.m_ullNewSize.load(), 100u) << "an obsolete report keeps the size";
    EXPECT_TRUE(LogHas(L"ErrorHandler: dwErrorCode=8007000E"));
}

TEST_F(VersionQueryTest, FailedConnectAsksNothing) {
    // The script does hold a newer version, so an empty-handed result can come only from the
    // failed connect. Neither a query nor a disconnect follows it in the journal.
    CVRUpdateUtil& session = Query("Connect\t0\n" + kNewVersion2);
    EXPECT_EQ(LogFrom(L"QueryProcess Connect Server stat:0"),
              (std::vector<std::wstring>{L"QueryProcess Connect Server stat:0", L"QueryProcess finish"}));
    EXPECT_EQ(Journal(), std::vector<std::wstring>{L"VSUConnectServer"});
    EXPECT_FALSE(session.m_bQueryReturned);
    EXPECT_FALSE(session.IsNewVersionAvailable());
}

TEST_F(VersionQueryTest, StartWhileRunningStartsNothingNew) {
    // The service answers once the test lets it: the second start surely
    // comes while the first query runs, however slowly this thread is served.
    Scenario("Query\tQueryBegin\nQuery\tHold\tanswer\n" + kNewVersion2);
    CVRUpdateUtil& session = Bound();
    EXPECT_TRUE(session.QueryVRSVer());
    // A start during a running query also reports success; that it began nothing shows only in the
    // journal count further down.
    EXPECT_TRUE(session.QueryVRSVer());
    ReleaseHold(m_folder, "answer");
    ASSERT_TRUE(QueryFinished());
    // A second query after the first ended runs again.
    EXPECT_TRUE(session.QueryVRSVer());
    ASSERT_TRUE(WaitUntil([&] { return session.m_bQueryFinished && !session.m_bQueryRunning; }));
    auto journal = Journal();
    // Three starts were made but two queries reached the service, since the second start fell into
    // the first query.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), L"VSUQueryPlatform\tWin-Orvane\t<null>"), 2);
    EXPECT_EQ(LogCount(L"QueryProcess create Event OK"), 1u) << "the event is kept for later queries";
}

TEST_F(VersionQueryTest, StopWhileTheServiceAnswers) {
    // StopQuery sets what the service's stop call returns. The sleep of a minute keeps the product
    // report from arriving before the stop.
    Scenario("StopQuery\t3\nQuery\tQueryBegin\nQuery\tSleep\t60000\n" + kNewVersion2);
    CVRUpdateUtil& session = Bound();
    ASSERT_TRUE(session.QueryVRSVer());
    ASSERT_TRUE(WaitUntil([&] { return LogHas(L"QueryBegin"); }));
    // The service's own result of 3 is passed through to the caller.
    EXPECT_EQ(session.QueryStop(), 3);
    EXPECT_FALSE(session.m_bQueryRunning);
    EXPECT_TRUE(session.m_bQueryFinished);
    EXPECT_TRUE(LogHas(L"QueryStop bRet:3"));
    EXPECT_FALSE(LogHas(L"QueryStop SetEvent")) << "the service ended the query itself";
    // A timeout of zero merely polls: the quit event has to be signalled by the time QueryStop
    // returns.
    EXPECT_EQ(WaitForSingleObject(session.QuitEvent(), 0), WAIT_OBJECT_0);
    EXPECT_FALSE(session.IsNewVersionAvailable());
    // A query that is over is not stopped again.
    ClearJournal(m_folder);
    // With no query running the stop returns 0 and does not call the service, as the freshly
    // cleared journal shows.
    EXPECT_EQ(session.QueryStop(), 0);
    EXPECT_TRUE(Journal().empty());
}

TEST_F(VersionQueryTest, ServiceThatNeverEndsIsReleasedByTheStop) {
    // StopEnds 0 lets the service accept the stop without ending the query, and the script lacks
    // QueryEnd. The session then has to set the query's event itself once the grace is over.
    Scenario("StopEnds\t0\nQuery\tQueryBegin\nQuery\tQueryProduct\tWin-Orvane\tOrvane\t2\t1000\t2.1.0.0\tT\n");
    CVRUpdateUtil& session = Bound();
    ASSERT_TRUE(session.QueryVRSVer());
    ASSERT_TRUE(WaitUntil([&] { return LogHas(L"QueryProduct"); }));
    EXPECT_FALSE(WaitUntil([&] { return session.m_bQueryFinished.load() != FALSE; }, std::chrono::milliseconds(500)))
        << "without QueryEnd the query waits";
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(session.QueryStop(), 1);
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The grace is in milliseconds; the factor 0.95 allows for a wait that ends slightly early by
    // this clock.
    EXPECT_GE(waited, kShortGrace / 1000.0 * 0.95) << "the service is given the grace";
    EXPECT_TRUE(session.m_bQueryFinished);
    auto tail = LogFrom(L"QueryStop bRet:1");
    ASSERT_GE(tail.size(), 2u);
    EXPECT_EQ(tail[1], L"QueryStop SetEvent");
    EXPECT_FALSE(session.IsNewVersionAvailable());
}

TEST_F(VersionQueryTest, StopBeforeTheWorkerConnected) {
    // The connect is held up for 400 ms, so the stop arrives while the worker is still connecting.
    // The worker then must not send the query at all, and there is no waiting query to release
    // with SetEvent.
    Scenario("ConnectDelay\t400\n" + kNewVersion2);
    CVRUpdateUtil& session = Bound();
    ASSERT_TRUE(session.QueryVRSVer());
    session.QueryStop();
    EXPECT_FALSE(session.m_bQueryRunning) << "the stop waits for the worker";
    auto journal = Journal();
    EXPECT_EQ(std::count(journal.begin(), journal.end(), L"VSUQueryPlatform\tWin-Orvane\t<null>"), 0);
    EXPECT_FALSE(LogHas(L"QueryStop SetEvent"));
    EXPECT_FALSE(session.IsNewVersionAvailable());
}

// The service is handed the contexts its interface names: nothing for the
// begin and the product reports, the query's event for the end and the
// errors. A service that calls back with exactly that nothing still has
// its new version found.
TEST_F(VersionQueryTest, TheServiceGetsTheContextsOfItsInterface) {
    for (const char* mode : {"", "NullContexts\t1\n"}) {
        SCOPED_TRACE(*mode ? "null where the interface says null" : "contexts handed back as given");
        CVRUpdateUtil& session = Query(std::string(mode) + kNewVersion2);
        // The event can still be read after the query has ended because it is kept for later
        // queries.
        const std::wstring event = ContextText(L"event", session.Query().Worker().Event());
        // ErrorHandler is listed although the script reports no error: these are the contexts
        // handed over with the VSUQueryPlatform call, not those of callbacks that took place.
        EXPECT_EQ(
            CallContexts(m_folder, L"VSUQueryPlatform"),
            (std::map<std::wstring, std::wstring>{
                {L"QueryBegin", L"null"}, {L"QueryProduct", L"null"}, {L"QueryEnd", event}, {L"ErrorHandler", event}}));
        EXPECT_EQ(session.m_strNewVersion.Get(), L"2.1.0.0");
        EXPECT_EQ(session.m_ullNewSize.load(), 1000u);
        EXPECT_TRUE(session.IsNewVersionAvailable());
        m_session.reset();
    }
}
