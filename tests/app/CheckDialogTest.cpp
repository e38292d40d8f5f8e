// The update check as the user meets it: VRUpdate.exe beside Orvane's
// window, the service doubles answering, the real mouse on the buttons.
#include <set>

#include "UpdaterScenario.h"

namespace apptest {
namespace {

const std::string kBegin = "Query\tQueryBegin\n";
// The service answers only once the test has seen what it waits for.
const std::string kHold = "Query\tHold\tanswer\n";
const std::string kEnd = "Query\tQueryEnd\n";
const std::string kSameVersion = "Query\tQueryProduct\tWin-Orvane\tOrvane\t2\t1000\t2.0.0.6\tOrvane\n";
const std::string kNewerVersion = "Query\tQueryProduct\tWin-Orvane\tOrvane\t2\t1048576\t2.1.0.0\tOrvane\n";

class CheckDialogTest : public UpdaterScenario {
protected:
    // Lets the service answer past the scenario's hold.
    void Answer() { updatertest::ReleaseHold(ServiceFolder(), "answer"); }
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
            EXPECT_TRUE(WaitUntil([&] { return check.BarPosition(ids::kCheckBar) == 50; }));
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
    Service(kBegin + kHold + kSameVersion + kEnd);
    ASSERT_TRUE(Start());
    Shown check = Checking();
    ASSERT_TRUE(check);
    ExpectCheckingState(check);
    ExpectCentred(check.frame, {420, 242});
    Screenshot(check, L"app-check-running-" + Utf16(TextsOfThisUi().tag));
    Answer();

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

// A query that fails shows the same no-updates state as one that found
// nothing, and the cross ends it without asking. (Each way a query can fail,
// and each way the binding can, is a row of the session's own tests.)
TEST_F(CheckDialogTest, AFailedQueryShowsNoUpdatesAndTheCrossEndsItWithoutAsking) {
    Service(kBegin + "Query\tError\tWin-Orvane\tOrvane\t80070005\n" + kEnd);
    ASSERT_TRUE(Start());
    Shown check = WaitFor(Screen::Check);
    ASSERT_TRUE(check) << LogText();
    ASSERT_TRUE(ShowsNoUpdates(check)) << LogText();
    ExpectNoUpdatesState(check);
    ClickFrameControl(check, ids::kCheckClose);
    std::set<Screen> seen;
    ASSERT_TRUE(EndsSeeing(seen)) << "the cross should end the program\n" << WindowsText() << LogText();
    EXPECT_EQ(seen.count(Screen::ExitQuestion), 0u);
    EXPECT_EQ(seen.count(Screen::NewVersion), 0u);
    EXPECT_TRUE(LogHas(L"ErrorHandler: dwErrorCode=80070005")) << LogText();
}

// Without a bound service no query starts: the check shows no updates at once.
TEST_F(CheckDialogTest, WithoutAServiceTheCheckShowsNoUpdates) {
    m_machine.installPath = L"";
    Service(kBegin + kNewerVersion + kEnd);
    ASSERT_TRUE(Start());
    Shown check = WaitFor(Screen::Check);
    ASSERT_TRUE(check) << LogText();
    ASSERT_TRUE(ShowsNoUpdates(check)) << LogText();
    ExpectNoUpdatesState(check);
    Click(check, ids::kCheckButton);
    std::set<Screen> seen;
    ASSERT_TRUE(EndsSeeing(seen)) << WindowsText() << LogText();
    EXPECT_EQ(seen.count(Screen::ExitQuestion), 0u);
    EXPECT_EQ(seen.count(Screen::NewVersion), 0u);
    EXPECT_TRUE(Journal(true).empty()) << "the service was not asked";
    EXPECT_TRUE(LogHas(L"InitVSU bLoadAPI:0, bLoadClient:0, bReg:0, result:0")) << LogText();
}

TEST_F(CheckDialogTest, NewerVersionEndsTheCheckByItselfAndTheNewVersionFrameFollows) {
    Service(kBegin + kHold + kNewerVersion + kEnd);
    Notes({{"en-US", NotesXml("<p>Faster screens</p>")}});
    ASSERT_TRUE(Start());
    Shown check = Checking();
    ASSERT_TRUE(check);
    // Up while the service has not answered yet.
    EXPECT_FALSE(JournalHas(L"cb\tQueryEnd", true));
    Answer();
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
    Service(kBegin + kHold + kNewerVersion + kEnd);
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

// The service answers while the exit question is open: nothing is acted on
// while asking; the answer decides afterwards.
TEST_F(CheckDialogTest, TheAnswerToTheQuestionDecidesAboutAQueryThatEndedMeanwhile) {
    struct Case {
        const char* what;
        int answer;
        bool newVersionFollows;
    };
    const Case cases[] = {
        {"Cancel: the result is acted on afterwards, without another click", ids::kExitCancel, true},
        {"Yes: a confirmed exit ends with Cancel, even after a newer version was found", ids::kExitYes, false},
    };
    Notes({{"en-US", NotesXml("<p>Faster screens</p>")}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        updatertest::ClearJournal(ServiceFolder());
        RemoveTestTree(ReleaseNotePage());
        Service(kBegin + kHold + kNewerVersion + kEnd);
        ASSERT_TRUE(Start());
        Shown check = Checking();
        ASSERT_TRUE(check);
        Click(check, ids::kCheckButton);
        Shown question = WaitFor(Screen::ExitQuestion);
        ASSERT_TRUE(question) << WindowsText() << LogText();
        Answer();
        ASSERT_TRUE(QueryEnded()) << WindowsText();
        // The check dialog looks at the query every 500 ms: two looks go by
        // with nothing acted on while asking (no message of the program says
        // it looked, so the bound is the thing waited for).
        EXPECT_FALSE(WaitUntil([&] { return !IsWindowVisible(check.frame) || Find(Screen::NewVersion); }, 1000))
            << WindowsText();
        EXPECT_TRUE(Find(Screen::ExitQuestion));

        Click(question, c.answer);
        std::set<Screen> seen;
        if (c.newVersionFollows) {
            Shown version = WaitFor(Screen::NewVersion);
            ASSERT_TRUE(version) << LogText();
            EXPECT_FALSE(Find(Screen::Check));
            EXPECT_FALSE(JournalHas(L"VSUStopQuery\tWin-Orvane"));
            PostMessageW(version.frame, WM_USER + 3, 0, 0);
            ASSERT_TRUE(Ended());
        } else {
            ASSERT_TRUE(EndsSeeing(seen)) << LogText();
            EXPECT_EQ(seen.count(Screen::NewVersion), 0u);
            EXPECT_EQ(seen.count(Screen::Download), 0u);
        }
    }
}

}  // namespace
}  // namespace apptest
