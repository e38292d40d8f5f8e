// A service that ignores a stop for longer than the session's grace (the
// fixture's short one) and goes on calling back after the session is gone. Freed memory is poisoned and
// never reused in this program, so a callback into it shows.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "SessionFixture.h"

using namespace updatertest;

// Every block carries its size in front; a freed block is filled with a
// pattern and kept, so that late writes neither vanish into reused memory
// nor go unnoticed.
namespace {
constexpr size_t kHeader = 16;
}  // namespace

void* operator new(size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!block) throw std::bad_alloc();
    std::memcpy(block, &size, sizeof size);
    return block + kHeader;
}
void operator delete(void* p) noexcept {
    if (!p) return;
    auto* block = static_cast<unsigned char*>(p) - kHeader;
    size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    std::memset(p, 0xDD, size);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {
const std::string kLateQuery =
    "IgnoreStop\t1\n"
    "Query\tQueryBegin\n"
    "Query\tSleep\t3000\n"
    "Query\tQueryProduct\tWin-Orvane\tOrvane\t2\t100\t2.1.0.0\tLate\n"
    "Query\tSleep\t1000\n"
    "Query\tQueryProduct\tWin-Orvane\tOrvane\t2\t200\t2.2.0.0\tLater\n"
    "Query\tSleep\t1000\n"
    "Query\tErrorHandler\tWin-Orvane\tOrvane\t7\n"
    "Query\tQueryEnd\n";

std::string LateDownload() {
    std::string script =
        "IgnoreStop\t1\n"
        "Download\tDownloadBegin\n"
        "Download\tProductBegin\tWin-Orvane\tOrvane\t3000\tt1\tt2\t5\tt3\n"
        "Download\tProductProgress\tWin-Orvane\tOrvane\t100\n"
        "Download\tSleep\t3000\n"
        // The stopped download emptied the table; this entry is the late reports' own.
        "Download\tProductBegin\tWin-Orvane\tOrvane\t3000\tt1\tt2\t5\tt3\n";
    for (int done = 200; done <= 3000; done += 200) {
        script += "Download\tProductProgress\tWin-Orvane\tOrvane\t" + std::to_string(done) + "\n";
        script += "Download\tSleep\t200\n";
    }
    return script + "Download\tProductEnd\tWin-Orvane\tOrvane\t3000\nDownload\tDownloadEnd\n";
}

class LateCallbackTest : public SessionFixture {
protected:
    bool JournalHas(const std::wstring& line) {
        auto journal = Journal(true);
        return std::find(journal.begin(), journal.end(), line) != journal.end();
    }
};

// The main flow's way out while the service still calls back: the session
// goes, then the program returns from main at once.
class ExitDuringLateCallbacks : public SessionFixture {
public:
    void TestBody() override {}
    int Run() {
        SetUp();
        Scenario(LateDownload());
        CVRUpdateUtil& session = Bound();
        DeleteLog();
        if (!session.DownLoadPackage() || !WaitUntil([&] { return session.m_ullDownloaded == 100; })) return 2;
        session.DownloadStop();
        m_session.reset();
        WaitForJournalLine(m_folder, L"cb\tProductProgress\tWin-Orvane\tOrvane\t1000");
        return 0;
    }
};

std::wstring OwnPath() {
    wchar_t path[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}
}  // namespace

TEST_F(LateCallbackTest, CallbacksAfterTheGraceLandInLiveMemory) {
    struct Case {
        const char* job;
        std::string scenario;
        const wchar_t* endLine;
    };
    for (const Case& c :
         {Case{"query", kLateQuery, L"cb\tQueryEnd"}, Case{"download", LateDownload(), L"cb\tDownloadEnd"}}) {
        SCOPED_TRACE(c.job);
        const bool query = std::strcmp(c.job, "query") == 0;
        Scenario(c.scenario);
        CVRUpdateUtil& session = Bound();
        DeleteLog();
        if (query) {
            ASSERT_TRUE(session.QueryVRSVer());
            ASSERT_TRUE(WaitForJournalLine(m_folder, L"cb\tQueryBegin"));
            session.QueryStop();
        } else {
            ASSERT_TRUE(session.DownLoadPackage());
            ASSERT_TRUE(WaitUntil([&] { return session.m_ullDownloaded == 100; }));
            session.DownloadStop();
        }
        EXPECT_TRUE(LogHas(query ? L"QueryStop SetEvent" : L"DownloadStop")) << "the grace ran out";
        // The job that the service was handed as its callbacks' context, left
        // alive by the session; its event is the one the end report sets.
        const VersionQueryJob& queryJob = session.Query();
        const PackageDownloadJob& downloadJob = session.Download();
        HANDLE endEvent = query ? queryJob.Worker().Event() : downloadJob.Worker().Event();
        m_session.reset();
        ASSERT_FALSE(JournalHas(c.endLine)) << "the service should still be calling back";

        ASSERT_TRUE(WaitForJournalLine(m_folder, c.endLine));
        // The end report itself runs after its journal line.
        EXPECT_TRUE(WaitUntil([&] { return WaitForSingleObject(endEvent, 0) == WAIT_OBJECT_0; }))
            << "the late end report set a live event";
        if (query) {
            EXPECT_EQ(queryJob.NewVersion().Get(), L"2.2.0.0");
            EXPECT_EQ(queryJob.NewSize().load(), 200u);
        } else {
            EXPECT_EQ(downloadJob.Downloaded().load(), 3000u) << "progress still adds up in the live table";
        }
        auto log = LogMessages();
        auto closed = std::find(log.begin(), log.end(), L"Run CloseVSU");
        ASSERT_NE(closed, log.end());
        EXPECT_NE(std::find(closed, log.end(), query ? L"QueryEnd" : L"DownloadEnd"), log.end())
            << "the late reports are logged";
        EXPECT_NE(GetModuleHandleW((m_folder + L"\\VSUClient.dll").c_str()), nullptr);
        EXPECT_NE(GetModuleHandleW((m_folder + L"\\VSUAPI.dll").c_str()), nullptr);
    }
}

// A service that reports on after its end: the session, whose query ended
// as the end report said, is gone and its job with it. A report without a
// context then belongs to no query: it is only logged.
TEST_F(LateCallbackTest, AReportWithoutAContextAfterItsQueryIsGoneChangesNothing) {
    Scenario(
        "IgnoreStop\t1\n"
        "Query\tQueryBegin\n"
        "Query\tQueryEnd\n"
        "Query\tSleep\t1000\n"
        "Query\tQueryProduct\tWin-Orvane\tOrvane\t2\t100\t9.0.0.0\tAfter the end\n");
    CVRUpdateUtil& session = Bound();
    DeleteLog();
    ASSERT_TRUE(session.QueryVRSVer());
    ASSERT_TRUE(WaitUntil([&] { return session.m_bQueryFinished && !session.m_bQueryRunning; }));
    EXPECT_FALSE(session.Query().Worker().ServiceMayCallBack()) << "the job goes with the session";
    m_session.reset();
    ASSERT_TRUE(WaitForJournalLine(m_folder, L"cb\tQueryProduct\tWin-Orvane\tOrvane\t2\t100\t9.0.0.0\tAfter the end"));
    EXPECT_TRUE(WaitUntil([] {
        return LogHas(L"QueryProduct others platform:Win-Orvane, prodcutname:Orvane, version:9.0.0.0");
    })) << ReadLogText();
    EXPECT_FALSE(LogHas(L"QueryProduct: platform:Win-Orvane, prodcutname:Orvane, version:9.0.0.0"));
}

TEST_F(LateCallbackTest, ProgramEndsNormallyWhileTheServiceStillCallsBack) {
    DeleteLog();
    std::wstring command = L"\"" + OwnPath() + L"\" --exit-during-late-callbacks";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    WinHandle thread(process.hThread), program(process.hProcess);
    ASSERT_EQ(WaitForSingleObject(program.Get(), 60000), WAIT_OBJECT_0);
    DWORD code = 99;
    GetExitCodeProcess(program.Get(), &code);
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(JournalHas(L"cb\tDownloadEnd")) << "the program should have ended before the service did";
    auto log = LogMessages();
    EXPECT_EQ(ReadLog().size(), log.size());
    auto closed = std::find(log.begin(), log.end(), L"Run CloseVSU");
    ASSERT_NE(closed, log.end()) << ReadLogText();
    EXPECT_EQ(std::count(log.begin(), log.end(), L"DownloadProcess finish"), 1);
}

// A callback that runs into freed memory ends the program at once with the
// exception's code, rather than waiting for a debugger.
LONG WINAPI EndOnCrash(EXCEPTION_POINTERS* exception) {
    TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

int main(int argc, char** argv) {
    SetUnhandledExceptionFilter(EndOnCrash);
    if (argc == 2 && std::strcmp(argv[1], "--exit-during-late-callbacks") == 0) {
        ExitDuringLateCallbacks run;
        return run.Run();
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
