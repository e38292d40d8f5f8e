// The update check as the user meets it: VRUpdate.exe beside Orvane's
// window, the service doubles answering, the real mouse on the buttons.
#include <set>

#include "UpdaterScenario.h"

namespace apptest {
namespace {

const std::string kBegin = "Query\tQueryBegin\n";
const std::string kEnd = "Query\tQueryEnd\n";
const std::string kSameVersion = "Query\tQueryProduct\tWin-Orvane\tOrvane\t2\t1000\t2.0.0.6\tOrvane\n";
const std::string kNewerVersion = "Query\tQueryProduct\tWin-Orvane\tOrvane\t2\t1048576\t2.1.0.0\tOrvane\n";

class CheckDialogTest : public UpdaterScenario {
protected:
    // The query has ended with its page written: the service was left and
    // the page has its notes. (The log is not watched while the program
    // writes: each of its lines opens the file without sharing, and a reader
    // at that moment would cost it the line.)
    bool QueryEnded() {
        return WaitForJournal(L"VSUDisconnectServer") && WaitUntil([] {
                   WIN32_FILE_ATTRIBUTE_DATA page{};
                   return GetFileAttributesExW(ReleaseNotePage().c_str(), GetFileExInfoStandard, &page) &&
                          page.nFileSizeLow > 0;
               });
    }
    // The check frame is up and its query runs.
    Shown Checking() {
        Shown check = WaitFor(Screen::Check);
        EXPECT_TRUE(check) << LogText();
        if (check) {
            EXPECT_TRUE(WaitUntil([&] { return check.BarPosition(ids::kCheckBar) == 50; }, 10000));
        }
        return check;
    }
    void ExpectCheckingState(const Shown& check) {
        const UiTexts& t = TextsOfThisUi();
        EXPECT_EQ(check.Text(ids::kCheckText), t.checking);
        EXPECT_EQ(check.Text(ids::kCheckButton), t.cancel);
        EXPECT_TRUE(check.Visible(ids::kCheckBar));
        EXPECT_EQ(check.BarPosition(ids::kCheckBar), 50);
    }
    void ExpectNoUpdatesState(const Shown& check) {
        const UiTexts& t = TextsOfThisUi();
        EXPECT_EQ(check.Text(ids::kCheckText), t.noUpdates);
        EXPECT_EQ(check.Text(ids::kCheckButton), t.ok);
        EXPECT_FALSE(check.Visible(ids::kCheckBar));
    }
    // The no-updates state once all of it is in place.
    bool ShowsNoUpdates(const Shown& check) {
        return WaitUntil([&] {
            return check.Text(ids::kCheckText) == TextsOfThisUi().noUpdates &&
                   check.Text(ids::kCheckButton) == TextsOfThisUi().ok && !check.Visible(ids::kCheckBar);
        });
    }
};

// Also run with a Japanese user interface: the pictures of both check states.
TEST_F(CheckDialogTest, NoNewerVersionShowsNoUpdatesAndOkEndsWithoutAsking) {
    Service(kBegin + "Query\tSleep\t2000\n" + kSameVersion + kEnd);
    ASSERT_TRUE(Start());
    Shown check = Checking();
    ASSERT_TRUE(check);
    ExpectCheckingState(check);
    ExpectCentred(check.frame, {420, 242});
    Screenshot(check, L"app-check-running-" + Utf16(TextsOfThisUi().tag));

    ASSERT_TRUE(ShowsNoUpdates(check)) << LogText();
    ExpectNoUpdatesState(check);
    Screenshot(check, L"app-check-no-updates-" + Utf16(TextsOfThisUi().tag));

    Click(check, ids::kCheckButton);
    std::set<Screen> seen;
    ASSERT_TRUE(EndsSeeing(seen)) << "OK should end the program";
    EXPECT_EQ(seen.count(Screen::ExitQuestion), 0u) << "OK asks nothing";
    EXPECT_EQ(seen.count(Screen::NewVersion), 0u);
    EXPECT_TRUE(LogHas(L"Query old version2.0.0.6, new Version:2.0.0.6, update result:0")) << LogText();
    EXPECT_TRUE(LogHas(L"Run CloseVSU")) << LogText();
    EXPECT_FALSE(JournalHas(L"VSUStopQuery\tWin-Orvane"));
}

TEST_F(CheckDialogTest, TheCloseCrossEndsTheNoUpdatesStateWithoutAsking) {
    Service(kBegin + kSameVersion + kEnd);
    ASSERT_TRUE(Start());
    Shown check = WaitFor(Screen::Check);
    ASSERT_TRUE(check);
    ASSERT_TRUE(ShowsNoUpdates(check)) << LogText();
    ClickFrameControl(check, ids::kCheckClose);
    std::set<Screen> seen;
    ASSERT_TRUE(EndsSeeing(seen)) << "the cross should end the program";
    EXPECT_EQ(seen.count(Screen::ExitQuestion), 0u);
}

// Without a bound service, or a query that cannot reach the service, the
// user sees the same no-updates state.
TEST_F(CheckDialogTest, NoServiceOrAFailedQueryShowsNoUpdates) {
    struct Case {
        const char* what;
        bool installPath;
        std::string scenario;
        const wchar_t* logLine;
    };
    const Case cases[] = {
        {"no InstallPath: not bound", false, kBegin + kNewerVersion + kEnd,
         L"InitVSU bLoadAPI:0, bLoadClient:0, bReg:0, result:0"},
        {"platform not registered: not bound", true, "Register\t0\n" + kBegin + kNewerVersion + kEnd,
         L"InitVSU bLoadAPI:1, bLoadClient:1, bReg:0, result:0"},
        {"service not reached", true, "Connect\t0\n" + kBegin + kNewerVersion + kEnd,
         L"QueryProcess Connect Server stat:0"},
        {"service reports an error and no product", true,
         kBegin + "Query\tError\tWin-Orvane\tOrvane\t80070005\n" + kEnd, L"ErrorHandler: dwErrorCode=80070005"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_machine.installPath = c.installPath ? ServiceFolder() : L"";
        updatertest::ClearJournal(ServiceFolder());
        Service(c.scenario);
        ASSERT_TRUE(Start());
        Shown check = WaitFor(Screen::Check);
        ASSERT_TRUE(check) << LogText();
        ASSERT_TRUE(ShowsNoUpdates(check)) << LogText();
        ExpectNoUpdatesState(check);
        EXPECT_FALSE(JournalHas(L"cb\tQueryProduct\tWin-Orvane\tOrvane\t2\t1048576\t2.1.0.0\tOrvane", true))
            << "no newer version reached the updater";
        Click(check, ids::kCheckButton);
        std::set<Screen> seen;
        ASSERT_TRUE(EndsSeeing(seen)) << WindowsText() << LogText();
        EXPECT_EQ(seen.count(Screen::ExitQuestion), 0u);
        EXPECT_EQ(seen.count(Screen::NewVersion), 0u);
        EXPECT_TRUE(LogHas(c.logLine)) << LogText();
    }
}

TEST_F(CheckDialogTest, NewerVersionEndsTheCheckByItselfAndTheNewVersionFrameFollows) {
    Service(kBegin + "Query\tSleep\t1500\n" + kNewerVersion + kEnd);
    Notes({{"en-US", NotesXml("<p>Faster screens</p>")}});
    ASSERT_TRUE(Start());
    Shown check = Checking();
    ASSERT_TRUE(check);
    // Up while the service has not answered yet.
    EXPECT_FALSE(JournalHas(L"cb\tQueryEnd", true));
    ASSERT_TRUE(WaitForJournal(L"cb\tQueryEnd"));
    // No click from here on.
    ASSERT_TRUE(WaitUntil([&] { return !IsWindowVisible(check.frame); })) << LogText();
    Shown version = WaitFor(Screen::NewVersion);
    ASSERT_TRUE(version) << LogText();
    EXPECT_TRUE(LogHas(L"Query old version2.0.0.6, new Version:2.1.0.0, update result:1")) << LogText();
    EXPECT_TRUE(LogHas(L"QueryProcess finish"));
    EXPECT_FALSE(Find(Screen::Check));
    PostMessageW(version.frame, WM_USER + 3, 0, 0);
    ASSERT_TRUE(Ended());
}

TEST_F(CheckDialogTest, YesInTheConfirmationStopsTheQueryAndEnds) {
    // The service never answers by itself.
    Service(kBegin + "Query\tSleep\t120000\n" + kNewerVersion + kEnd);
    ASSERT_TRUE(Start());
    Shown check = Checking();
    ASSERT_TRUE(check);
    ASSERT_TRUE(WaitForJournal(L"cb\tQueryBegin"));
    Click(check, ids::kCheckButton);
    Shown question = WaitFor(Screen::ExitQuestion);
    ASSERT_TRUE(question) << WindowsText() << LogText();
    EXPECT_EQ(question.Text(ids::kExitText), TextsOfThisUi().exitQuestion);
    EXPECT_EQ(GetWindow(question.frame, GW_OWNER), check.frame);
    Click(question, ids::kExitYes);
    std::set<Screen> seen;
    ASSERT_TRUE(EndsSeeing(seen)) << LogText();
    EXPECT_EQ(seen.count(Screen::NewVersion), 0u);
    EXPECT_TRUE(JournalHas(L"VSUStopQuery\tWin-Orvane")) << "the query was not stopped";
    EXPECT_TRUE(LogHas(L"QueryProcess finish")) << LogText();
}

TEST_F(CheckDialogTest, CancelInTheConfirmationActsOnTheQueryThatEndedMeanwhile) {
    // The answer comes while the question is open.
    Service(kBegin + "Query\tSleep\t3000\n" + kNewerVersion + kEnd);
    Notes({{"en-US", NotesXml("<p>Faster screens</p>")}});
    ASSERT_TRUE(Start());
    Shown check = Checking();
    ASSERT_TRUE(check);
    Click(check, ids::kCheckButton);
    Shown question = WaitFor(Screen::ExitQuestion);
    ASSERT_TRUE(question) << WindowsText() << LogText();
    ASSERT_TRUE(QueryEnded()) << WindowsText();
    // Two polls of the check dialog go by: nothing is acted on while asking.
    Sleep(1200);
    EXPECT_TRUE(IsWindowVisible(check.frame));
    EXPECT_TRUE(Find(Screen::ExitQuestion));
    EXPECT_FALSE(Find(Screen::NewVersion));

    Click(question, ids::kExitCancel);
    // The result is acted on afterwards, without another click.
    Shown version = WaitFor(Screen::NewVersion);
    ASSERT_TRUE(version) << LogText();
    EXPECT_FALSE(Find(Screen::Check));
    EXPECT_FALSE(JournalHas(L"VSUStopQuery\tWin-Orvane"));
    PostMessageW(version.frame, WM_USER + 3, 0, 0);
    ASSERT_TRUE(Ended());
}

TEST_F(CheckDialogTest, YesAfterANewerVersionWasFoundStillEnds) {
    Service(kBegin + "Query\tSleep\t2500\n" + kNewerVersion + kEnd);
    Notes({{"en-US", NotesXml("<p>Faster screens</p>")}});
    ASSERT_TRUE(Start());
    Shown check = Checking();
    ASSERT_TRUE(check);
    Click(check, ids::kCheckButton);
    Shown question = WaitFor(Screen::ExitQuestion);
    ASSERT_TRUE(question) << WindowsText() << LogText();
    ASSERT_TRUE(QueryEnded()) << WindowsText();
    Sleep(700);
    Click(question, ids::kExitYes);
    std::set<Screen> seen;
    ASSERT_TRUE(EndsSeeing(seen)) << LogText();
    EXPECT_EQ(seen.count(Screen::NewVersion), 0u) << "a confirmed exit ends with Cancel";
    EXPECT_EQ(seen.count(Screen::Download), 0u);
}

}  // namespace
}  // namespace apptest
