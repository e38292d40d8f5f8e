// The new-version frame as the user meets it: after a check that found
// 2.1.0.0 over the installed 2.0.0.6, with the release notes from the
// loopback server.
#include <set>

#include "NotesServer.h"
#include "UpdaterScenario.h"

namespace apptest {
namespace {

const std::string kNewerVersion =
    "Query\tQueryBegin\nQuery\tQueryProduct\tWin-Orvane\tOrvane\t2\t1048576\t2.1.0.0\tOrvane\nQuery\tQueryEnd\n";

class NewVersionTest : public UpdaterScenario {
protected:
    // The new-version frame with its texts and, when the page is there, its browser.
    Shown NewVersion() {
        Shown version = WaitFor(Screen::NewVersion);
        EXPECT_TRUE(version) << WindowsText() << LogText();
        if (version) {
            EXPECT_TRUE(WaitUntil([&] { return version.Text(ids::kUpdateNow) == TextsOfThisUi().updateNow; }));
        }
        return version;
    }
    void ExpectTexts(const Shown& version) {
        const UiTexts& t = TextsOfThisUi();
        EXPECT_EQ(version.Text(ids::kHeadline), t.headline);
        EXPECT_EQ(version.Text(ids::kVersions), t.versions);
        EXPECT_EQ(version.Text(ids::kUpdateNow), t.updateNow);
        EXPECT_EQ(version.Text(ids::kVersionCancel), t.cancel);
    }
};

// Also run with a Japanese user interface, where the installed version comes
// first and the notes are fetched in Japanese after English; and with a
// Brazilian Portuguese one, which has no texts of its own: the question comes
// from the English table, so it names the new version first, as English does.
TEST_F(NewVersionTest, ShowsBothVersionsAndTheNotesAndCancelAsksFirst) {
    const std::string tag = TextsOfThisUi().tag;
    Service(kNewerVersion);
    Notes({{"en-US", NotesXml("<p>English notes</p>")},
           {"ja-JP", NotesXml("<p>\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E notes</p>")}});
    ASSERT_TRUE(Start());
    Shown version = NewVersion();
    ASSERT_TRUE(version);
    ExpectTexts(version);
    if (tag == "pt-BR") {
        EXPECT_EQ(version.Text(ids::kVersions), L"Update your Veltrana Orvane to 2.1.0.0 from 2.0.0.6 now?");
    }
    EXPECT_TRUE(version.Visible(ids::kBrowser)) << "the page is there";
    ExpectCentred(version.frame, {524, 342});

    // English first, then the user's language when it is another one.
    std::vector<std::string> fetched;
    for (const auto& request : notestest::Requests()) fetched.push_back(request.path);
    std::vector<std::string> expected = {"/Win-Orvane/updatenotes/en-US/Win-Orvane.xml"};
    if (tag != "en-US") expected.push_back("/Win-Orvane/updatenotes/" + tag + "/Win-Orvane.xml");
    EXPECT_EQ(fetched, expected);
    const std::string page = updatertest::ReadBytes(ReleaseNotePage());
    EXPECT_NE(page.find(tag == "ja-JP" ? "<p>\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E notes</p>" : "<p>English notes</p>"),
              std::string::npos)
        << page;
    Screenshot(version, L"app-new-version-" + Utf16(tag));

    // Cancel, then Cancel in the question: everything as it was.
    Click(version, ids::kVersionCancel);
    Shown question = WaitFor(Screen::ExitQuestion);
    ASSERT_TRUE(question) << WindowsText();
    EXPECT_EQ(GetWindow(question.frame, GW_OWNER), version.frame);
    EXPECT_EQ(question.Text(ids::kExitYes), TextsOfThisUi().yes);
    Click(question, ids::kExitCancel);
    ASSERT_TRUE(WaitUntil([&] { return !Find(Screen::ExitQuestion); })) << WindowsText();
    Shown after = Find(Screen::NewVersion);
    ASSERT_TRUE(after);
    EXPECT_EQ(after.frame, version.frame);
    ExpectTexts(after);
    EXPECT_TRUE(after.Visible(ids::kBrowser));
    EXPECT_FALSE(Ended(0));

    // Cancel, then Yes: the program ends without a download.
    Click(after, ids::kVersionCancel);
    question = WaitFor(Screen::ExitQuestion);
    ASSERT_TRUE(question) << WindowsText();
    Click(question, ids::kExitYes);
    const std::set<Screen> seen = ScreensUntilEnd();
    EXPECT_EQ(seen.count(Screen::Download), 0u);
    EXPECT_FALSE(JournalHas(L"VSUDownloadProducts\tWin-Orvane\tOrvane"));
    EXPECT_TRUE(LogHas(L"Run CloseVSU")) << LogText();
}

TEST_F(NewVersionTest, WithoutThePageTheBrowserIsHiddenAndUpdateNowLeadsOn) {
    BlockReleaseNotePage();
    Service(kNewerVersion + "Download\tDownloadBegin\nDownload\tSleep\t120000\nDownload\tDownloadEnd\n");
    Notes({{"en-US", NotesXml("<p>English notes</p>")}});
    ASSERT_TRUE(Start());
    Shown version = NewVersion();
    ASSERT_TRUE(version);
    ExpectTexts(version);
    EXPECT_FALSE(version.Visible(ids::kBrowser));
    EXPECT_TRUE(LogHas(L"Open tmp release note file error, file name:" + ReleaseNotePage())) << LogText();
    Screenshot(version, L"app-new-version-without-notes");

    Click(version, ids::kUpdateNow);
    Shown download = WaitFor(Screen::Download);
    ASSERT_TRUE(download) << WindowsText() << LogText();
    EXPECT_FALSE(Find(Screen::NewVersion));
    PostMessageW(download.frame, WM_USER + 3, 0, 0);
    ASSERT_TRUE(Ended()) << WindowsText();
}

TEST_F(NewVersionTest, NotesThatDoNotArriveLeaveAnEmptyPageInTheBrowser) {
    Service(kNewerVersion);
    ASSERT_TRUE(Start());
    Shown version = NewVersion();
    ASSERT_TRUE(version);
    ExpectTexts(version);
    EXPECT_TRUE(version.Visible(ids::kBrowser));
    EXPECT_TRUE(LogHas(L"Download release note file failed")) << LogText();
    EXPECT_EQ(updatertest::ReadBytes(ReleaseNotePage()), "");
    PostMessageW(version.frame, WM_USER + 3, 0, 0);
    ASSERT_TRUE(Ended()) << WindowsText();
}

}  // namespace
}  // namespace apptest
