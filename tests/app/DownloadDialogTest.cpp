// The download frame as the user meets it: reached through the check and
// "Update Now", the service doubles reporting the package's bytes, "Install
// Now" starting the installer double beside the updater.
#include <shlobj.h>
#include <tlhelp32.h>

#include <set>

#include "DownloadScripts.h"
#include "UpdaterScenario.h"
#include "WinHandle.h"

namespace apptest {
namespace {

using updatertest::kPackageSize;
const std::string& kQuery = updatertest::kOfferQuery;
const std::string& kBegin = updatertest::kDownloadBegin;
const std::string& kEnd = updatertest::kDownloadEnd;
const std::string& kWhole = updatertest::kWholeDownload;
std::string Progress(uint64_t bytes) { return updatertest::DownloadProgress(bytes); }
// The download goes on past it once the test has seen what it waits for.
std::string Hold(const std::string& name) { return updatertest::DownloadHold(name); }

class DownloadDialogTest : public UpdaterScenario {
protected:
    void SetUp() override {
        UpdaterScenario::SetUp();
        Notes({{"en-US", NotesXml("<p>notes</p>")}});
    }
    bool Shows(const Shown& download, const wchar_t* text) {
        return WaitUntil([&] { return download.Text(ids::kDownloadText) == text; });
    }
    void ExpectDownloadingState(const Shown& d) {
        EXPECT_EQ(d.Text(ids::kDownloadText), TextsOfThisUi().downloading);
        EXPECT_TRUE(d.Visible(ids::kDownloadCancel));
        EXPECT_EQ(d.Text(ids::kDownloadCancel), TextsOfThisUi().cancel);
        EXPECT_TRUE(d.Visible(ids::kDownloadBar));
        for (int id : {ids::kInstall, ids::kReadyCancel, ids::kOk, ids::kRetry}) EXPECT_FALSE(d.Visible(id)) << id;
    }
    void ExpectReadyState(const Shown& d) {
        EXPECT_EQ(d.BarPosition(ids::kDownloadBar), 100);
        EXPECT_TRUE(d.Visible(ids::kDownloadBar));
        EXPECT_EQ(d.Text(ids::kInstall), TextsOfThisUi().installNow);
        EXPECT_EQ(d.Text(ids::kReadyCancel), TextsOfThisUi().cancel);
        EXPECT_FALSE(d.Visible(ids::kOk));
        EXPECT_FALSE(d.Visible(ids::kRetry));
    }
    // "OK" and "Retry" where "Install Now" and "Cancel" would be.
    void ExpectFailedState(const Shown& d) {
        for (int id : {ids::kInstall, ids::kReadyCancel, ids::kDownloadCancel, ids::kDownloadBar})
            EXPECT_FALSE(d.Visible(id)) << id;
        EXPECT_EQ(d.Text(ids::kOk), TextsOfThisUi().ok);
        EXPECT_EQ(d.Text(ids::kRetry), TextsOfThisUi().retry);
        const RECT ok = d.Rect(ids::kOk), install = d.Rect(ids::kInstall);
        const RECT retry = d.Rect(ids::kRetry), cancel = d.Rect(ids::kReadyCancel);
        EXPECT_TRUE(EqualRect(&ok, &install)) << "OK at " << ok.left << "," << ok.top;
        EXPECT_TRUE(EqualRect(&retry, &cancel)) << "Retry at " << retry.left << "," << retry.top;
    }
    Shown Question() {
        Shown question = WaitFor(Screen::ExitQuestion);
        EXPECT_TRUE(question) << WindowsText();
        return question;
    }
    void Release(const std::string& hold) { updatertest::ReleaseHold(ServiceFolder(), hold); }
    void AnswerCancel(const Shown& question) {
        Click(question, ids::kExitCancel);
        EXPECT_TRUE(WaitUntil([&] { return !Find(Screen::ExitQuestion); })) << WindowsText();
    }
    std::string ElevatorRecord() const { return updatertest::ReadBytes(AppFolder() + L"\\Elevator.record.txt"); }
    // Once the updater has ended: an installer it started is either still
    // running or has left its record (written before it ends), so nothing
    // needs waiting for.
    bool InstallerStarted() const {
        WinHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        bool running = false;
        for (BOOL more = snapshot && Process32FirstW(snapshot.Get(), &entry); more && !running;
             more = Process32NextW(snapshot.Get(), &entry))
            running = _wcsicmp(entry.szExeFile, L"Elevator.exe") == 0;
        return running || !ElevatorRecord().empty();
    }
    // Width of text 143 in the button's window drawing context as it comes.
    static int InstallTextWidth(HWND button) {
        HDC dc = GetWindowDC(button);
        SIZE extent{};
        const std::wstring text = TextsOfThisUi().installNow;
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
        ReleaseDC(button, dc);
        return extent.cx;
    }
};

// A message box's text: its static control with text.
BOOL CALLBACK TakeStaticText(HWND child, LPARAM found) {
    wchar_t buffer[128] = L"";
    GetWindowTextW(child, buffer, 128);
    wchar_t name[32] = L"";
    GetClassNameW(child, name, 32);
    if (std::wstring(name) == L"Static" && buffer[0]) *reinterpret_cast<std::wstring*>(found) = buffer;
    return TRUE;
}

// Also run with a Japanese user interface, for the pictures.
TEST_F(DownloadDialogTest, TheBarFollowsTheCountsAndInstallNowStartsTheInstaller) {
    // A third, then three quarters: shown truncated.
    Shown d = ToDownload(kBegin + Progress(kPackageSize / 3) + Hold("third") + Progress(kPackageSize * 3 / 4) +
                         Hold("three-quarters") + Progress(kPackageSize) + kEnd);
    ASSERT_TRUE(d);
    const std::string tag = TextsOfThisUi().tag;
    EXPECT_TRUE(WaitUntil([&] { return d.BarPosition(ids::kDownloadBar) == 33; })) << d.BarPosition(ids::kDownloadBar);
    ExpectDownloadingState(d);
    Screenshot(d, L"app-downloading-" + Utf16(tag));
    Release("third");
    EXPECT_TRUE(WaitUntil([&] { return d.BarPosition(ids::kDownloadBar) == 75; })) << d.BarPosition(ids::kDownloadBar);
    Release("three-quarters");
    ASSERT_TRUE(ShowsReady(d)) << LogText();
    ExpectReadyState(d);
    Screenshot(d, L"app-ready-" + Utf16(tag));

    // "Install Now" keeps the template's right edge (that of "OK" below it),
    // top and height whatever its text; the English text is narrower than
    // the button, which then keeps its template width too.
    const RECT install = d.Rect(ids::kInstall), ok = d.Rect(ids::kOk);
    EXPECT_EQ(install.right, ok.right);
    EXPECT_EQ(install.top, d.Rect(ids::kReadyCancel).top);
    EXPECT_EQ(install.bottom - install.top, ok.bottom - ok.top);
    if (tag == "en-US") {
        EXPECT_LT(InstallTextWidth(d.Control(ids::kInstall)), ok.right - ok.left);
        EXPECT_EQ(install.left, ok.left);
    }

    Click(d, ids::kInstall);
    const std::set<Screen> seen = ScreensUntilEnd();
    EXPECT_EQ(seen.count(Screen::ExitQuestion), 0u);
    ASSERT_TRUE(WaitUntil([&] { return !ElevatorRecord().empty(); })) << LogText();
    EXPECT_EQ(ElevatorRecord(), "cmdline=Elevator.exe Win-Orvane Orvane\ncwd=" + Utf8(AppFolder()) + "\nshow=0\n");
    EXPECT_TRUE(LogHas(L"Run CloseVSU")) << LogText();
}

// A service whose client library needs a library of its own, installed only
// beside it in the service's folder: bound, and the whole update goes through.
TEST_F(DownloadDialogTest, AServiceLibraryWithAHelperBesideItUpdates) {
    for (const wchar_t* dll : {L"\\VSUAPI.dll", L"\\VSUClient.dll", L"\\VSUSupport.dll"})
        ASSERT_TRUE(CopyFileW((updatertest::DoubleFolder(L"vsu-with-support") + dll).c_str(),
                              (ServiceFolder() + dll).c_str(), FALSE));
    Shown d = ToDownload(kWhole);
    ASSERT_TRUE(d) << LogText();
    ASSERT_TRUE(ShowsReady(d)) << LogText();
    EXPECT_TRUE(LogHas(L"InitVSU bLoadAPI:1, bLoadClient:1, bReg:1, result:1")) << LogText();
    Click(d, ids::kInstall);
    ScreensUntilEnd();
    ASSERT_TRUE(WaitUntil([&] { return !ElevatorRecord().empty(); })) << LogText();
    EXPECT_EQ(ElevatorRecord(), "cmdline=Elevator.exe Win-Orvane Orvane\ncwd=" + Utf8(AppFolder()) + "\nshow=0\n");
}

// A service that calls back with exactly null where its interface gives no
// context (the query's begin and product reports, the download's begin):
// the new version is offered all the same and the download's bytes counted.
TEST_F(DownloadDialogTest, AServiceGivingNullWhereItsInterfaceSaysNullStillOffersTheUpdate) {
    Shown d = ToDownload("NullContexts\t1\n" + kBegin + Progress(kPackageSize / 2) + Progress(kPackageSize) + kEnd);
    ASSERT_TRUE(d);
    ASSERT_TRUE(ShowsReady(d)) << LogText();
    ExpectReadyState(d);
    const auto query = updatertest::CallContexts(ServiceFolder(), L"VSUQueryPlatform");
    const auto download = updatertest::CallContexts(ServiceFolder(), L"VSUDownloadProducts");
    for (const wchar_t* name : {L"QueryBegin", L"QueryProduct"}) EXPECT_EQ(query.at(name), L"null") << Utf8(name);
    EXPECT_EQ(download.at(L"DownloadBegin"), L"null");
    EXPECT_TRUE(query.at(L"QueryEnd").starts_with(L"event:"));
    EXPECT_EQ(query.at(L"ErrorHandler"), query.at(L"QueryEnd"));
    EXPECT_TRUE(download.at(L"ProductBegin").starts_with(L"pointer:"));
    for (const wchar_t* name : {L"ProductProgress", L"ProductEnd"})
        EXPECT_EQ(download.at(name), download.at(L"ProductBegin")) << Utf8(name);
    EXPECT_TRUE(download.at(L"DownloadEnd").starts_with(L"event:"));
    EXPECT_EQ(download.at(L"ErrorHandler"), download.at(L"DownloadEnd"));

    Click(d, ids::kReadyCancel);
    Shown question = Question();
    ASSERT_TRUE(question);
    Click(question, ids::kExitYes);
    ScreensUntilEnd();
}

// The whole program once; each way the counts can differ is a row of the
// in-process table (DownloadJudgementTest).
TEST_F(DownloadDialogTest, ADownloadThatEndsShortFailsAndOkEndsWithoutAsking) {
    Shown d = ToDownload(kBegin + Progress(kPackageSize - 1) + kEnd);
    ASSERT_TRUE(d);
    ASSERT_TRUE(ShowsFailed(d)) << LogText();
    ExpectFailedState(d);
    Click(d, ids::kOk);
    const std::set<Screen> seen = ScreensUntilEnd();
    EXPECT_EQ(seen.count(Screen::ExitQuestion), 0u);
    EXPECT_TRUE(ElevatorRecord().empty());
}

TEST_F(DownloadDialogTest, RetryStartsAgainFromAnEmptyFolder) {
    Shown d = ToDownload(kBegin + Progress(kPackageSize / 2) + kEnd);
    ASSERT_TRUE(d);
    ASSERT_TRUE(ShowsFailed(d)) << LogText();
    Screenshot(d, L"app-failed-" + Utf16(TextsOfThisUi().tag));
    // What the service left of the broken download.
    const std::wstring folder = DownloadFolder();
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, (folder + L"\\part").c_str(), nullptr), ERROR_SUCCESS);
    updatertest::WriteBytes(folder + L"\\part\\package.exe.partial", "half");
    updatertest::ClearJournal(ServiceFolder());
    Service(kQuery + "Download\tDownloadBegin\n" + Hold("again") + kWhole);

    Click(d, ids::kRetry);
    // Retry sets the text first and the buttons after it: wait for all of it.
    ASSERT_TRUE(WaitUntil([&] {
        return d.Text(ids::kDownloadText) == TextsOfThisUi().downloading && d.Visible(ids::kDownloadCancel) &&
               !d.Visible(ids::kRetry);
    }));
    ExpectDownloadingState(d);
    EXPECT_EQ(d.BarPosition(ids::kDownloadBar), 0);
    EXPECT_EQ(GetFileAttributesW(folder.c_str()), INVALID_FILE_ATTRIBUTES) << "the download folder was not emptied";
    ASSERT_TRUE(WaitForJournal(L"VSUDownloadProducts\tWin-Orvane\tOrvane")) << LogText();
    Release("again");
    ASSERT_TRUE(ShowsReady(d)) << LogText();
    ExpectReadyState(d);

    // "Cancel" when ready asks too; Yes ends without an installer.
    Click(d, ids::kReadyCancel);
    Shown question = Question();
    ASSERT_TRUE(question);
    Click(question, ids::kExitYes);
    ScreensUntilEnd();
    EXPECT_TRUE(ElevatorRecord().empty());
}

TEST_F(DownloadDialogTest, CancelAndTheCrossAlwaysAskAndAConfirmedCancelStopsTheDownload) {
    // The service delivers half and then waits (until the stop).
    Shown d = ToDownload(kBegin + Progress(kPackageSize / 2) + Hold("never") + kEnd);
    ASSERT_TRUE(d);
    ASSERT_TRUE(WaitUntil([&] { return d.BarPosition(ids::kDownloadBar) == 50; }));

    Click(d, ids::kDownloadCancel);
    Shown question = Question();
    ASSERT_TRUE(question);
    EXPECT_EQ(GetWindow(question.frame, GW_OWNER), d.frame);
    AnswerCancel(question);
    ExpectDownloadingState(d);
    EXPECT_FALSE(JournalHas(L"VSUStopDownload\tWin-Orvane"));

    ClickFrameControl(d, ids::kDownloadClose);
    question = Question();
    ASSERT_TRUE(question);
    Click(question, ids::kExitYes);
    const std::set<Screen> seen = ScreensUntilEnd();
    EXPECT_TRUE(JournalHas(L"VSUStopDownload\tWin-Orvane")) << "the download was not stopped";
    EXPECT_TRUE(LogHas(L"DownloadStop bRet:1")) << LogText();
    EXPECT_TRUE(LogHas(L"DownloadProcess finish")) << LogText();
    EXPECT_TRUE(ElevatorRecord().empty());
}

TEST_F(DownloadDialogTest, TheEndOfTheDownloadBehindTheQuestionShowsWhenItIsDeclined) {
    Shown d = ToDownload(kBegin + Hold("end") + Progress(kPackageSize) + kEnd);
    ASSERT_TRUE(d);
    Click(d, ids::kDownloadCancel);
    Shown question = Question();
    ASSERT_TRUE(question);
    Release("end");
    ASSERT_TRUE(WaitForJournal(L"cb\tDownloadEnd")) << WindowsText();
    // The dialog reaches its new state behind the question.
    EXPECT_TRUE(WaitUntil([&] { return d.Text(ids::kDownloadText) == TextsOfThisUi().ready; }));
    EXPECT_TRUE(Find(Screen::ExitQuestion));
    AnswerCancel(question);
    ASSERT_TRUE(ShowsReady(d));
    ExpectReadyState(d);

    // The installer's wizard is already open: it comes forward, no second installer starts.
    const std::wstring record = AppFolder() + L"\\wizard.txt";
    ASSERT_TRUE(StartWizard(record));
    Click(d, ids::kInstall);
    ScreensUntilEnd();
    EXPECT_TRUE(WaitUntil([&] { return updatertest::ReadBytes(record).find("show=1") != std::string::npos; }))
        << updatertest::ReadBytes(record);
    HWND wizard = FindWindowW(nullptr, L"Veltrana Orvane - InstallShield Wizard");
    EXPECT_TRUE(wizard && IsWindowVisible(wizard));
    EXPECT_FALSE(InstallerStarted()) << "a second installer was started";
}

TEST_F(DownloadDialogTest, WithoutTheInstallerInstallNowShowsTheErrorAndStays) {
    WithElevator(false);
    Shown d = ToDownload(kWhole);
    ASSERT_TRUE(d);
    ASSERT_TRUE(ShowsReady(d)) << LogText();
    Click(d, ids::kInstall);

    // The message box: owned by the inner dialog, "Error" over the text.
    Shown box = WaitForMessageBox(L"Error");
    ASSERT_TRUE(box) << WindowsText();
    EXPECT_EQ(GetWindow(box.frame, GW_OWNER), d.inner);
    std::wstring text;
    EnumChildWindows(box.frame, TakeStaticText, reinterpret_cast<LPARAM>(&text));
    EXPECT_EQ(text, L"Execution file was not exist");
    ASSERT_NO_FATAL_FAILURE(CloseMessageBox(box, IDOK));

    // The dialog stays as it was: a frame told to end would be gone within
    // moments (no message or window of the program says it acted on nothing).
    EXPECT_FALSE(WaitUntil([&] { return Ended(0) || !Find(Screen::Download); }, 500)) << LogText();
    ASSERT_TRUE(Find(Screen::Download));
    ExpectReadyState(d);
    Click(d, ids::kReadyCancel);
    Shown question = Question();
    ASSERT_TRUE(question);
    Click(question, ids::kExitYes);
    ScreensUntilEnd();
}

}  // namespace
}  // namespace apptest
