// VRUpdate.exe beside a service that ignores the user's stop and goes on
// calling back after the session's grace: the program still ends by itself,
// normally, while the reports keep coming.
#include "CWorkerThread.h"
#include "UpdaterScenario.h"

namespace apptest {
namespace {

// Reports for about 25 seconds once the test lets them come (when the user
// has stopped the query); the end only when the test lets it, which it never does.
std::string LateReports() {
    std::string script = "IgnoreStop\t1\nQuery\tQueryBegin\nQuery\tHold\treports\n";
    for (int i = 0; i < 100; ++i)
        script += "Query\tQueryProduct\tWin-Orvane\tOrvane\t2\t1000\t2.0.0.6\tOrvane\nQuery\tSleep\t250\n";
    return script + "Query\tHold\tend\nQuery\tQueryEnd\n";
}

class LateCallbackAppTest : public UpdaterScenario {};

}  // namespace

TEST_F(LateCallbackAppTest, YesEndsTheProgramNormallyWhileTheServiceStillReports) {
    Service(LateReports());
    ASSERT_TRUE(Start());
    Shown check = WaitFor(Screen::Check);
    ASSERT_TRUE(check) << LogText();
    ASSERT_TRUE(WaitForJournal(L"cb\tQueryBegin"));
    Click(check, ids::kCheckButton);
    Shown question = WaitFor(Screen::ExitQuestion);
    ASSERT_TRUE(question) << WindowsText() << LogText();
    Click(question, ids::kExitYes);
    // The stop comes after the click: the program can end no sooner than the
    // grace the shipping program gives the service (the session's tests
    // shorten it; this is the one run that waits the real ten seconds out).
    const ULONGLONG clicked = GetTickCount64();
    ASSERT_TRUE(WaitForJournal(L"VSUStopQuery\tWin-Orvane")) << LogText();
    updatertest::ReleaseHold(ServiceFolder(), "reports");

    ASSERT_TRUE(Ended(40000)) << LogText();
    EXPECT_GE(GetTickCount64() - clicked, CWorkerThread::kStopGrace - 500) << "the service is given ten seconds";
    EXPECT_EQ(ExitCode(), 0u) << LogText();
    EXPECT_TRUE(JournalHas(L"cb\tQueryProduct\tWin-Orvane\tOrvane\t2\t1000\t2.0.0.6\tOrvane", true))
        << "the service should have reported after the grace";
    EXPECT_FALSE(JournalHas(L"cb\tQueryEnd", true)) << "the program should have ended before the service did";
    const std::vector<std::wstring> log = Log();
    for (const wchar_t* line : {L"QueryStop bRet:1", L"QueryStop SetEvent", L"QueryProcess finish", L"Run CloseVSU"})
        EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << Utf8(line) << "\n" << LogText();
}

}  // namespace apptest
