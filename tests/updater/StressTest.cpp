#include <random>

#include "SessionFixture.h"

using namespace updatertest;

namespace {
class SessionStressTest : public SessionFixture {};
}  // namespace

// Start and stop a query and a download, and make and destroy sessions, many
// times with the service answering at random moments: nothing may crash,
// hang or stay behind.
TEST_F(SessionStressTest, StartStopAndDestroyAtRandomMoments) {
    std::mt19937 random(20261215);
    auto pause = [&](int most) { Sleep(std::uniform_int_distribution<int>(0, most)(random)); };
    { CVRUpdateUtil warmUp; }
    int threadsBefore = ThreadCount();
    for (int round = 0; round < 60; ++round) {
        // Appended piece by piece: GCC 12's -Wrestrict misreads "text" + std::string in 32-bit builds.
        std::string scenario = "ConnectDelay\t";
        scenario += std::to_string(round % 3 * 7);
        scenario += "\nStopEndDelay\t";
        scenario += std::to_string(round % 4 * 10);
        scenario += "\n";
        scenario += "Query\tSleep\t0\t20\nQuery\tQueryBegin\nQuery\tSleep\t0\t20\n";
        // Every other round a newer version, whose release notes are then fetched.
        scenario += std::string("Query\tQueryProduct\tWin-Orvane\tOrvane\t2\t1000\t") +
                    (round % 2 ? "2.1.0.0" : "2.0.0.6") + "\tT\nQuery\tSleep\t0\t20\n";
        // Sometimes the service takes long, so that the stops cut it short (a
        // service that never ends costs the full ten seconds; tested on its own).
        if (round % 5 == 0) scenario += "Query\tSleep\t5000\n";
        scenario += "Query\tQueryEnd\n";
        scenario += "Download\tSleep\t0\t20\nDownload\tProductBegin\tWin-Orvane\tOrvane\t1000\ta\tb\t1\tc\n";
        scenario += "Download\tSleep\t0\t20\nDownload\tProductProgress\tWin-Orvane\tOrvane\t1000\n";
        if (round % 7 == 0) scenario += "Download\tSleep\t5000\n";
        scenario += "Download\tDownloadEnd\n";
        Scenario(scenario);
        {
            CVRUpdateUtil session;
            session.InitVSU();
            ASSERT_TRUE(session.m_bInitialized);
            switch (round % 4) {
                case 0: break;  // destroyed while nothing runs
                case 1:
                    session.QueryVRSVer();
                    pause(40);
                    if (round % 8 == 1) session.QueryStop();
                    break;
                case 2:
                    session.DownLoadPackage();
                    pause(40);
                    if (round % 8 == 2) session.DownloadStop();
                    break;
                case 3:
                    session.QueryVRSVer();
                    session.DownLoadPackage();
                    pause(30);
                    session.QueryStop();
                    session.DownLoadPackage();
                    pause(10);
                    break;
            }
        }  // the destructor stops and waits for every worker
        EXPECT_LE(ThreadCount(), threadsBefore) << "round " << round;
    }
}
