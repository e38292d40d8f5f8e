#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ServiceDouble.h"
#include "UpdaterTestSupport.h"
#include "UpdaterUi.h"

// VRUpdate.exe as a user meets it: a copy of the program in a folder of its
// own beside Orvane's window, the updater service played by copies of its
// doubles (scenario.txt and journal.txt in their folder), the release notes
// served by the loopback notes server. What the user sees is read from the
// program's windows, what happened from Update.log and the journal.
namespace apptest {

using updatertest::Utf16;
using updatertest::Utf8;

// The windows of the updater, told apart by their inner dialogs' controls.
enum class Screen { Check, NewVersion, Download, ExitQuestion };
const char* Name(Screen screen);

// Control ids of the inner dialogs and of the frames' close buttons.
namespace ids = updaterui;

// A frame on the screen and its inner dialog.
struct Shown {
    HWND frame = nullptr;
    HWND inner = nullptr;
    explicit operator bool() const { return frame && inner; }
    HWND Control(int id) const { return GetDlgItem(inner, id); }
    std::wstring Text(int id) const;
    bool Visible(int id) const;  // shown, and its dialog too
    RECT Rect(int id) const;     // in the inner dialog's client coordinates
    int BarPosition(int id) const;
};

// The machine and the program for one test.
class UpdaterScenario : public ::testing::Test {
protected:
    UpdaterScenario();
    ~UpdaterScenario() override;
    void SetUp() override;
    void TearDown() override;

    // Before Start: the service's answers (the doubles' scenario.txt; may be
    // replaced at any time, it is read at every call).
    void Service(const std::string& scenario);
    // Release notes for a language tag, as the server hands them out.
    void Notes(const std::vector<std::pair<std::string, std::string>>& xmlByTag);
    // How the server answers for the notes in English: a behaviour of the
    // server's routes.json, e.g. {"status": 500}.
    void NotesAnswer(const std::string& behaviourJson);
    // The notes' URL pattern in the settings, in place of the loopback server's.
    void NotesUrl(const std::wstring& pattern) { m_notesUrl = pattern; }
    // Elevator.exe beside the updater (the default) or not.
    void WithElevator(bool present) { m_elevator = present; }
    // A folder where the release-notes page belongs, so that it cannot be written.
    void BlockReleaseNotePage();

    // The installer wizard's window (hidden until someone shows it), recording
    // what it is told into the file; false when it did not come up.
    bool StartWizard(const std::wstring& record);

    // Orvane's window, then VRUpdate.exe; false when either did not start.
    bool Start();
    // Ends the running updater as the task manager would, and waits for it.
    void Kill();
    // One more VRUpdate.exe from the same folder, waited for: its exit code,
    // or STILL_ACTIVE when it did not end in time.
    DWORD StartSecond(DWORD milliseconds = 30000);
    bool Ended(DWORD milliseconds = 20000);
    // The screens that came up until the program ended (false: it did not end).
    bool EndsSeeing(std::set<Screen>& seen, DWORD milliseconds = 20000);
    // The same, failing the test when the program does not end.
    std::set<Screen> ScreensUntilEnd();
    // How the program's windows answered WM_NULL, each asked with a limit of
    // 250 ms over and over until the program ended.
    struct Answering {
        int probes = 0;
        int misses = 0;
        std::string unanswered;  // the windows that missed: class, title, id
    };
    // The program ends within the time while every window of its process,
    // top-level or child, shown or hidden, keeps answering.
    bool EndsAnswering(Answering& answering, DWORD milliseconds = 20000);
    // The frame has the picture's size and is centred on the work area by it.
    static void ExpectCentred(HWND frame, SIZE size);
    DWORD ExitCode() const;

    // The screen of that kind once it is up with its texts in place; an empty
    // Shown after the time limit.
    Shown WaitFor(Screen screen, DWORD milliseconds = 30000);
    // The screen of that kind as it stands now (empty when it is not shown).
    Shown Find(Screen screen) const;
    // Started, through the check (which offers 2.1.0.0) and "Update Now", to
    // the download frame; the service plays the download script. Empty when
    // the frame did not come (the test has failed then).
    Shown ToDownload(const std::string& downloadScript);
    // The download frame's end states, waited for: ready (the pair of
    // buttons, the bar full) or failed ("OK" and "Retry", no bar).
    bool ShowsReady(const Shown& download);
    bool ShowsFailed(const Shown& download);
    // A message box with that caption once it is shown (its frame and inner
    // dialog are the box itself); empty after the time limit.
    Shown WaitForMessageBox(const wchar_t* caption, DWORD milliseconds = 30000);
    // Presses the box's button and waits for the box to go.
    void CloseMessageBox(const Shown& box, int id);
    // Polls until the condition holds; false after the time limit.
    static bool WaitUntil(const std::function<bool()>& condition, DWORD milliseconds = 30000);

    // A click with the real mouse on the centre of the control (or of the
    // frame's close button); fails the test when something else is there.
    void Click(const Shown& shown, int id);
    void ClickFrameControl(const Shown& shown, int id);

    // Update.log of this run, entry by entry (only the messages).
    std::vector<std::wstring> Log() const;
    bool LogHas(const std::wstring& message) const;
    std::string LogText() const;      // for failure messages
    std::string WindowsText() const;  // the updater's top-level windows, for failure messages
    // The service doubles' journal; calls only, or callbacks too.
    std::vector<std::wstring> Journal(bool withCallbacks = false) const;
    bool JournalHas(const std::wstring& line, bool withCallbacks = false) const;
    bool WaitForJournal(const std::wstring& line, DWORD milliseconds = 30000) const;

    // The screen area of the frame as a PNG in screenshots/ beside this program.
    void Screenshot(const Shown& shown, const std::wstring& name) const;

    std::wstring AppFolder() const { return m_folder + L"\\app"; }
    std::wstring ServiceFolder() const { return m_folder + L"\\vsu"; }
    static std::wstring DownloadFolder();
    static std::wstring ReleaseNotePage();

    updatertest::Machine m_machine;

private:
    void Prepare();
    class Process;
    std::wstring m_folder;
    bool m_elevator = true;
    bool m_blockedPage = false;
    std::wstring m_notesUrl;
    std::unique_ptr<Process> m_orvane, m_updater, m_wizard;
};

// The updater's texts in the UI language this test program runs in (which
// the updater it starts inherits), as the user must see them: the stated
// texts of that language (LanguageTexts.h), text 146 with 2.0.0.6 installed
// and 2.1.0.0 offered. The tag names the language.
struct UiTexts {
    std::string tag;  // of the UI language, whose notes the updater fetches
    std::wstring checking, cancel, ok, noUpdates, downloading, ready, installNow, updateNow, headline,
        versions /* text 146 with 2.0.0.6 installed and 2.1.0.0 offered */, exitQuestion, yes, failed, retry;
};
const UiTexts& TextsOfThisUi();

// A JSON string with the text (the notes server's routes.json).
std::string JsonString(const std::string& text);

// The notes XML with one entry for versions 2.1.0.0 to 2.1.9.9 holding html.
std::string NotesXml(const std::string& html);

}  // namespace apptest
