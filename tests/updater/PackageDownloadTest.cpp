/*
 * Runs package downloads against the scripted service double and checks the byte total, the
 * progress table, the log and the journal of service calls. A test writes a scenario, takes a
 * bound session and starts DownLoadPackage; a worker then connects, and the service's reports fill
 * m_mapProgress and m_ullDownloaded. Since the worker runs beside the test, the tests wait for a
 * state or a log line before they compare anything. The later tests stop a download at different
 * moments, or start another one in the same session.
 */
#include "SessionFixture.h"

using namespace updatertest;

namespace {
class PackageDownloadTest : public SessionFixture {
protected:
    // Runs one download to its very end. The finished state alone is not enough: the worker may
    // still be running and logging then, so the helper also waits for the running flag to clear
    // and for the worker's last line. Without that, comparing the whole log would depend on
    // timing.
    CVRUpdateUtil& Download(const std::string& scenario) {
        Scenario(scenario);
        CVRUpdateUtil& session = Bound();
        DeleteLog();
        EXPECT_TRUE(session.DownLoadPackage());
        EXPECT_TRUE(DownloadFinished());
        EXPECT_TRUE(WaitUntil([&] { return !session.m_bDownloadRunning && LogHas(L"DownloadProcess finish"); }));
        return session;
    }
};

// The size 1000 and the texts t1, t2 and t3 come back in the table's entry for Orvane.
const std::string kBegin = "Download\tDownloadBegin\nDownload\tProductBegin\tWin-Orvane\tOrvane\t1000\tt1\tt2\t5\tt3\n";
const std::string kEnd = "Download\tDownloadEnd\n";
// The number is the amount done so far, not an increase: Progress("Orvane", 400) followed by
// Progress("Orvane", 1000) means 1000 bytes, not 1400.
std::string Progress(const char* product, int bytes) {
    std::string line = "Download\tProductProgress\tWin-Orvane\t";
    line += product;
    line += "\t";
    return line + std::to_string(bytes) + "\n";
}
}  // namespace

TEST_F(PackageDownloadTest, ProgressAddsUpToTheSize) {
    CVRUpdateUtil& session = Download(kBegin + Progress("Orvane", 400) + Progress("Orvane", 1000) +
                                      "Download\tProductEnd\tWin-Orvane\tOrvane\t1000\n" + kEnd);
    EXPECT_EQ(session.m_ullDownloaded.load(), 1000u);
    auto entry = session.m_mapProgress.Find(L"Orvane");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->size, 1000u);
    EXPECT_EQ(entry->done, 1000u);
    EXPECT_EQ(entry->text1 + entry->text2 + entry->text3, L"t1t2t3");
    // Compares the complete log, so an additional line or a changed order fails as well.
    EXPECT_EQ(LogMessages(), (std::vector<std::wstring>{
                                 L"DownloadProcess create Event OK", L"DownloadProcess Connect Server stat:1",
                                 L"Download: m_strPlatformName=Win-Orvane", L"DownloadBegin", L"ProductBegin",
                                 L"ProductBegin: platform:Win-Orvane  product:Orvane", L"ProductEnd",
                                 L"ProductEnd: platform:Win-Orvane  product:Orvane  size:1000", L"DownloadEnd",
                                 L"Download event Ok", L"DownloadProcess Download res:1", L"DownloadProcess finish"}));
    // The journal is read without the callback lines, which leaves the calls made to the service.
    EXPECT_EQ(Journal(), (std::vector<std::wstring>{L"VSUConnectServer", L"VSUDownloadProducts\tWin-Orvane\tOrvane",
                                                    L"VSUDisconnectServer"}));
}

TEST_F(PackageDownloadTest, WhatEachReportLeaves) {
    // downloaded is the session's total and entries the number of rows in the table; size and done
    // are what Orvane's row should hold.
    struct Case {
        const char* what;
        std::string script;
        uint64_t downloaded;
        size_t entries;
        uint64_t size, done;
    };
    // The total and the row can differ: after progress of 400, the end report sets done to 1000
    // but leaves the total at 400. Reports for Viewer or for Mac-Orvane add neither a row nor
    // bytes, so only Orvane's 10 count. A second begin with 2000 leaves the size at 1000.
    const Case cases[] = {
        {"end alone does not change the total",
         kBegin + Progress("Orvane", 400) + "Download\tProductEnd\tWin-Orvane\tOrvane\t1000\n", 400, 1, 1000, 1000},
        {"other products add nothing",
         kBegin + "Download\tProductBegin\tWin-Orvane\tViewer\t50\ta\tb\t1\tc\n" +
             "Download\tProductBegin\tMac-Orvane\tOrvane\t60\ta\tb\t1\tc\n" + Progress("Viewer", 50) +
             Progress("Orvane", 10) + Progress("Viewer", 50),
         10, 1, 1000, 10},
        {"a second begin keeps the first entry",
         kBegin + Progress("Orvane", 300) + "Download\tProductBegin\tWin-Orvane\tOrvane\t2000\tx\ty\t1\tz\n", 300, 1,
         1000, 300},
        {"begin for a missing product text", "Download\tProductBegin\tWin-Orvane\t<null>\t50\ta\tb\t1\tc\n", 0, 0, 0,
         0},
    };
    for (const Case& c : cases) {
        CVRUpdateUtil& session = Download(c.script + kEnd);
        EXPECT_EQ(session.m_ullDownloaded.load(), c.downloaded) << c.what;
        EXPECT_EQ(session.m_mapProgress.Size(), c.entries) << c.what;
        // The case with the missing product text has no row to look at. In the others a missing
        // row is caught by the count above.
        if (auto entry = session.m_mapProgress.Find(L"Orvane")) {
            EXPECT_EQ(entry->size, c.size) << c.what;
            EXPECT_EQ(entry->done, c.done) << c.what;
        }
    }
}

TEST_F(PackageDownloadTest, FailedConnect) {
    // Connect 0 makes the connect fail, so none of the reports scripted after it arrive.
    CVRUpdateUtil& session = Download("Connect\t0\n" + kBegin + kEnd);
    EXPECT_EQ(session.m_ullDownloaded.load(), 0u);
    EXPECT_EQ(session.m_mapProgress.Size(), 0u);
    EXPECT_EQ(LogMessages(),
              (std::vector<std::wstring>{L"DownloadProcess create Event OK", L"DownloadProcess Connect Server stat:0",
                                         L"DownloadProcess finish"}));
    // No VSUDisconnectServer: a connection that was never made is not closed.
    EXPECT_EQ(Journal(), std::vector<std::wstring>{L"VSUConnectServer"});
    // The count of an earlier download of the session does not outlive a failed connect.
    Scenario(kBegin + Progress("Orvane", 55) + kEnd);
    ASSERT_TRUE(session.DownLoadPackage());
    ASSERT_TRUE(DownloadFinished());
    // The count has to be 55 first, or the zero at the end would show nothing.
    ASSERT_EQ(session.m_ullDownloaded.load(), 55u);
    Scenario("Connect\t0\n" + kBegin + kEnd);
    ASSERT_TRUE(session.DownLoadPackage());
    ASSERT_TRUE(DownloadFinished());
    EXPECT_EQ(session.m_ullDownloaded.load(), 0u);
}

TEST_F(PackageDownloadTest, StopDuringTheDownload) {
    // With StopEnds 1 the service answers the stop by ending the download; with 0 it stays silent
    // and the session has to release the waiting worker itself.
    for (int stopEnds : {1, 0}) {
        Scenario("StopDownload\t4\nStopEnds\t" + std::to_string(stopEnds) + "\n" + kBegin + Progress("Orvane", 300) +
                 "Download\tSleep\t60000\n" + kEnd);
        CVRUpdateUtil& session = Bound();
        DeleteLog();
        ASSERT_TRUE(session.DownLoadPackage());
        // Once 300 has arrived, the script is in its sleep of 60 seconds, so the stop falls into a
        // running download.
        ASSERT_TRUE(WaitUntil([&] { return session.m_ullDownloaded == 300; }));
        // The value scripted with StopDownload is passed through as the result.
        EXPECT_EQ(session.DownloadStop(), 4);
        EXPECT_FALSE(session.m_bDownloadRunning);
        EXPECT_TRUE(session.m_bDownloadFinished);
        EXPECT_EQ(session.m_mapProgress.Size(), 0u) << "a stopped download leaves no entries";
        EXPECT_TRUE(LogHas(L"DownloadStop bRet:4"));
        EXPECT_TRUE(LogHas(L"DownloadProcess Download res:0"));
        // The bare DownloadStop is a line of its own, apart from the "DownloadStop bRet:4"
        // expected in both passes. LogHas must therefore match whole messages here.
        EXPECT_EQ(LogHas(L"DownloadStop"), stopEnds == 0) << "released by the stop only when the service is silent";
    }
}

TEST_F(PackageDownloadTest, RetryStartsTheCountAfresh) {
    Scenario(kBegin + Progress("Orvane", 1000) + kEnd);
    CVRUpdateUtil& session = Bound();
    ASSERT_TRUE(session.DownLoadPackage());
    ASSERT_TRUE(DownloadFinished());
    EXPECT_EQ(session.m_ullDownloaded.load(), 1000u);
    // The sleep before the first report leaves time to see the fresh state: DownLoadPackage has to
    // clear the total and the finished flag before it returns, not when reports come in.
    Scenario("Download\tSleep\t300\n" + kBegin + Progress("Orvane", 200) + kEnd);
    session.CleanDownloadPath();
    ASSERT_TRUE(session.DownLoadPackage());
    EXPECT_EQ(session.m_ullDownloaded.load(), 0u);
    EXPECT_FALSE(session.m_bDownloadFinished);
    ASSERT_TRUE(DownloadFinished());
    EXPECT_EQ(session.m_ullDownloaded.load(), 200u);
}

TEST_F(PackageDownloadTest, StopWhileConnectingEndsTheWorkerBeforeUnbinding) {
    Scenario("ConnectDelay\t500\n" + kBegin + Progress("Orvane", 1000) + kEnd);
    CVRUpdateUtil& session = Bound();
    ASSERT_TRUE(session.DownLoadPackage());
    // The journal line shows that the worker has entered the connect, which then takes 500 ms, so
    // the stop arrives in the middle of it.
    ASSERT_TRUE(WaitUntil([this] {
        auto journal = Journal();
        return std::find(journal.begin(), journal.end(), L"VSUConnectServer") != journal.end();
    }));
    // No download has been handed to the service at this point, and the result is 0.
    EXPECT_EQ(session.DownloadStop(), 0);
    EXPECT_FALSE(session.m_bDownloadRunning);
    EXPECT_FALSE(LogHas(L"DownloadProcess finish")) << "a stop while connecting returns at once";
    // Ending the session waits for the worker, so the journal read next is complete.
    m_session.reset();
    auto journal = Journal();
    EXPECT_EQ(std::count(journal.begin(), journal.end(), L"VSUDownloadProducts\tWin-Orvane\tOrvane"), 0)
        << "a stop asked for while connecting is not forgotten";
    auto disconnect = std::find(journal.begin(), journal.end(), L"VSUDisconnectServer");
    // The speed limit set back to 0 serves as the mark of the unbinding. If the disconnect were
    // missing, its iterator would be end() and the comparison below would fail.
    auto unbind = std::find(journal.begin(), journal.end(), L"PlatformSetSpeedLimit\tWin-Orvane\t0");
    EXPECT_LT(disconnect, unbind) << "the service is unbound only after the worker ended";
    EXPECT_TRUE(LogHas(L"DownloadProcess finish"));
}

// The service is handed the contexts its interface names: nothing for the
// begin, the progress table for the three product reports, the download's
// event for the end and the errors. A service that calls back with exactly
// that nothing still has its progress counted.
TEST_F(PackageDownloadTest, TheServiceGetsTheContextsOfItsInterface) {
    for (const char* mode : {"", "NullContexts\t1\n"}) {
        SCOPED_TRACE(*mode ? "null where the interface says null" : "contexts handed back as given");
        CVRUpdateUtil& session = Download(mode + kBegin + Progress("Orvane", 1000) +
                                          "Download\tProductEnd\tWin-Orvane\tOrvane\t1000\n" + kEnd);
        // The expected texts are built from the addresses of the live session, so they have to be
        // taken before it is reset.
        const std::wstring table = ContextText(L"pointer", &session.m_mapProgress);
        const std::wstring event = ContextText(L"event", session.Download().Worker().Event());
        EXPECT_EQ(CallContexts(m_folder, L"VSUDownloadProducts"),
                  (std::map<std::wstring, std::wstring>{{L"DownloadBegin", L"null"},
                                                        {L"ProductBegin", table},
                                                        {L"ProductProgress", table},
                                                        {L"ProductEnd", table},
                                                        {L"DownloadEnd", event},
                                                        {L"ErrorHandler", event}}));
        EXPECT_EQ(session.m_ullDownloaded.load(), 1000u);
        EXPECT_TRUE(LogHas(L"ProductBegin: platform:Win-Orvane  product:Orvane"));
        m_session.reset();
    }
}
