/*
 * Runs the updater program as a separate process for each test and watches it from outside,
 * through its windows, its log and the journal of the service doubles. SetUp builds a fresh folder
 * with the program and the doubles, Start writes the settings and launches the processes, and
 * TearDown ends them before it deletes the folders. In between, a test waits for a screen with
 * WaitFor, works it with Click and reads the outcome; nearly every wait goes through the polling
 * loop in WaitUntil. The download folder and the release-notes page lie at fixed places outside
 * the test's folder, so two of these tests cannot run side by side.
 */
#include "UpdaterScenario.h"
#include <algorithm>

#include <shlobj.h>

#include <commctrl.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "CDlgAskExit.h"
#include "CDlgCheckVer.h"
#include "CDlgDownload.h"
#include "CDlgVerInfo.h"
#include "CVRUpdateDlg.h"
#include "CVRUpdateDlgDownLoad.h"
#include "CVRUpdateDlgVerInfo.h"
#include "DownloadScripts.h"
#include "FrameTestSupport.h"
#include "GdiplusInclude.h"
#include "LanguageTexts.h"
#include "MouseClick.h"
#include "NotesServer.h"
#include "RegistryKeys.h"
#include "ServiceDouble.h"
#include "UpdateWindowClass.h"
#include "WindowFront.h"

namespace apptest {

// The table that the driver and the scripts share names the controls the dialogs bind.
static_assert(ids::kCheckButton == CDlgCheckVer::kButtonId && ids::kCheckText == CDlgCheckVer::kStatusId &&
              ids::kCheckBar == CDlgCheckVer::kProgressId && ids::kCheckClose == CVRUpdateDlg::kCloseButtonId);
static_assert(ids::kUpdateNow == CDlgVerInfo::kUpdateId && ids::kVersionCancel == CDlgVerInfo::kCancelId &&
              ids::kHeadline == CDlgVerInfo::kHeadlineId && ids::kVersions == CDlgVerInfo::kVersionsId &&
              ids::kBrowser == CDlgVerInfo::kBrowserId && ids::kVersionClose == CVRUpdateDlgVerInfo::kCloseButtonId);
static_assert(ids::kInstall == CDlgDownload::kInstallId && ids::kReadyCancel == CDlgDownload::kReadyCancelId &&
              ids::kDownloadText == CDlgDownload::kStatusId && ids::kDownloadBar == CDlgDownload::kProgressId &&
              ids::kOk == CDlgDownload::kOkId && ids::kRetry == CDlgDownload::kRetryId &&
              ids::kDownloadCancel == CDlgDownload::kCancelId &&
              ids::kDownloadClose == CVRUpdateDlgDownLoad::kCloseButtonId);
static_assert(ids::kExitText == CDlgAskExit::kQuestionId && ids::kExitYes == CDlgAskExit::kYesId &&
              ids::kExitCancel == CDlgAskExit::kCancelId);
// The string_view makes this compare the characters; two plain pointers would compare addresses.
static_assert(std::wstring_view(ids::kFrameClass) == kUpdateWindowClass);

namespace {
using updaterui::kFrameClass;
constexpr wchar_t kNotesPath[] = L"/{PLATFORM}/updatenotes/{LAN}/{PLATFORM}.xml";

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    return name;
}

// Gives 0 for a null or vanished window, because the variable is set beforehand and a failing call
// leaves it alone. The callers compare the result with a real process id, so such a window drops
// out by itself.
DWORD ProcessOf(HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process;
}

// Serves both EnumWindows and EnumChildWindows. Returning TRUE keeps the enumeration going; FALSE
// would stop it at the first window.
BOOL CALLBACK CollectWindow(HWND window, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

// A snapshot: the updater may close any of these windows while a caller still walks the list, so
// each handle has to be treated as possibly gone.
std::vector<HWND> TopLevelWindows() {
    std::vector<HWND> windows;
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

// Every window of the process: the top-level ones, shown or hidden, and all
// their children.
std::vector<HWND> WindowsOfProcess(DWORD process) {
    std::vector<HWND> windows;
    for (HWND top : TopLevelWindows()) {
        if (ProcessOf(top) != process) continue;
        windows.push_back(top);
        // EnumChildWindows also descends into the children of children, so one call for each
        // top-level window is enough.
        EnumChildWindows(top, CollectWindow, reinterpret_cast<LPARAM>(&windows));
    }
    return windows;
}

// The control whose presence in an inner dialog tells Find which screen it is looking at. A new
// Screen value needs a case here and in Name, and an id that the other inner dialogs do not use.
int ControlOf(Screen screen) {
    switch (screen) {
        case Screen::Check: return ids::kCheckButton;
        case Screen::NewVersion: return ids::kUpdateNow;
        case Screen::Download: return ids::kDownloadCancel;
        case Screen::ExitQuestion: return ids::kExitYes;
    }
    return 0;
}

// Used as a function-local static in SetUp, so GDI+ starts with the first test and stays up for
// the later ones.
struct GdiplusSession {
    ULONG_PTR token = 0;
    GdiplusSession() {
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&token, &input, nullptr);
    }
};
}  // namespace

const char* Name(Screen screen) {
    switch (screen) {
        case Screen::Check: return "check";
        case Screen::NewVersion: return "new version";
        case Screen::Download: return "download";
        case Screen::ExitQuestion: return "exit question";
    }
    return "?";
}

// Gives at most 511 characters, and an empty string when the dialog has no such control.
std::wstring Shown::Text(int id) const {
    wchar_t text[512] = L"";
    GetWindowTextW(Control(id), text, 512);
    return text;
}

bool Shown::Visible(int id) const { return IsWindowVisible(Control(id)) != FALSE; }

// The rectangle arrives in screen coordinates, and both corners are mapped in one call. With the
// dialog's client origin at (300,200), a control at (320,260)-(400,290) becomes (20,60)-(100,90).
RECT Shown::Rect(int id) const {
    RECT rect{};
    GetWindowRect(Control(id), &rect);
    MapWindowPoints(nullptr, inner, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// The bar belongs to another process, so its position is asked for by message. The time limit
// keeps a hung updater from hanging the test; -1 means no answer and cannot be mistaken for an
// empty bar, which is 0.
int Shown::BarPosition(int id) const {
    DWORD_PTR position = 0;
    if (!SendMessageTimeoutW(Control(id), PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 5000, &position)) return -1;
    return static_cast<int>(position);
}

const UiTexts& TextsOfThisUi() {
    // Worked out once, on the first call, so a missing language is reported as a failure only in
    // the test that asks first.
    static const UiTexts texts = [] {
        // The texts are stated for the nine languages the updater carries; the
        // app tests run in two of them, and in Brazilian Portuguese, which has
        // no table of its own and reads the English one.
        constexpr LANGID kBrazilianPortuguese = 0x0416, kEnglish = 0x0409;
        const LANGID language = GetUserDefaultUILanguage();
        const bool portuguese = language == kBrazilianPortuguese;
        const LanguageTexts* carried = LanguageTexts::Find(portuguese ? kEnglish : language);
        EXPECT_NE(carried, nullptr) << "no texts stated for UI language 0x" << std::hex << language;
        // After the failed expectation the English table stands in, so the reference stays valid
        // and the test can go on.
        const LanguageTexts& t = carried ? *carried : *LanguageTexts::Find(kEnglish);
        return UiTexts{.tag = portuguese ? "pt-BR" : t.tag,
                       .checking = t.Text(137),
                       .cancel = t.Text(138),
                       .ok = t.Text(139),
                       .noUpdates = t.Text(140),
                       .downloading = t.Text(141),
                       .ready = t.Text(142),
                       .installNow = t.Text(143),
                       .updateNow = t.Text(144),
                       .headline = t.Text(145),
                       .versions = t.question,
                       .exitQuestion = t.Text(147),
                       .yes = t.Text(148),
                       .failed = t.Text(152),
                       .retry = t.Text(153)};
    }();
    return texts;
}

// Gives the text with its surrounding quotes. Bytes from 0x80 up pass through unchanged, which
// keeps UTF-8 intact; the cast to unsigned char matters because a signed char would make those
// bytes negative and send them into the escape branch.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

// The CDATA section lets html hold markup without escaping, but html must not contain "]]>", which
// would end the section early. The 2.0 entry comes first with a text of its own, so a reader that
// picks the wrong version range shows up in the result.
std::string NotesXml(const std::string& html) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<project code=\"Win-Orvane\"><platform name=\"windows\">"
           "<version from=\"2.0.0.0\" to=\"2.0.9.9\"><content><info>notes of 2.0</info></content></version>"
           "<version from=\"2.1.0.0\" to=\"2.1.9.9\"><content><info><![CDATA[" +
           html + "]]></info></content></version></platform></project>";
}

// Owns one child process: destroying the object ends the process if it still runs. Copying is
// ruled out because two owners would close the same handle.
class UpdaterScenario::Process {
public:
    explicit Process(const std::wstring& program, const std::wstring& folder = {}, const std::wstring& arguments = {}) {
        // The quotes keep a path with spaces in one piece. The string is not const because
        // CreateProcessW may write into the command line it is given.
        std::wstring command = L"\"" + program + L"\" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        for (int attempt = 1;; ++attempt) {
            if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               folder.empty() ? nullptr : folder.c_str(), &startup, &m_info)) {
                // Only the process handle is needed later, for waiting, the exit code and
                // termination.
                CloseHandle(m_info.hThread);
                return;
            }
            const DWORD error = GetLastError();
            // Wine's error when the new process ended before it started, before
            // any of its own code ran; seen now and then under load. It is
            // started once more, and the line counts it in the run's summary.
            if (error == ERROR_INTERNAL_ERROR && attempt == 1) {
                std::printf("started again | CreateProcessW of %s failed, error %lu\n", Utf8(program).c_str(), error);
                std::fflush(stdout);
                continue;
            }
            // Reached on any other error, or when the second attempt fails too. The process handle
            // stays null, so Started gives false and the destructor does nothing.
            ADD_FAILURE() << "CreateProcessW of " << Utf8(program) << " failed, error " << error;
            return;
        }
    }
    ~Process() {
        if (!m_info.hProcess) return;
        if (!Wait(0)) TerminateProcess(m_info.hProcess, 99);
        // TerminateProcess returns before the process is gone. This wait, of up to 10 seconds,
        // lets it release its files, so that the folder it ran from can be deleted afterwards.
        WaitForSingleObject(m_info.hProcess, 10000);
        CloseHandle(m_info.hProcess);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool Started() const { return m_info.hProcess != nullptr; }
    // With 0 milliseconds this only asks whether the process has ended. It needs a process that
    // started.
    bool Wait(DWORD milliseconds) const { return WaitForSingleObject(m_info.hProcess, milliseconds) == WAIT_OBJECT_0; }
    DWORD Id() const { return m_info.dwProcessId; }
    // Gives STILL_ACTIVE while the process runs, so wait for the end before relying on the value.
    DWORD ExitCode() const {
        DWORD code = 0;
        GetExitCodeProcess(m_info.hProcess, &code);
        return code;
    }

private:
    PROCESS_INFORMATION m_info{};
};

// Both are defined here and not in the header because the unique_ptr members need the complete
// Process class to destroy what they hold.
UpdaterScenario::UpdaterScenario() = default;
UpdaterScenario::~UpdaterScenario() = default;

void UpdaterScenario::SetUp() {
    static GdiplusSession gdiplus;
    wchar_t temp[MAX_PATH] = L"";
    GetTempPathW(MAX_PATH, temp);
    // The result is ignored: from the second test on, the shared parent folder is normally there
    // already.
    CreateDirectoryW((std::wstring(temp) + L"vrupdate-app").c_str(), nullptr);
    // A parameterised test's name holds a slash.
    std::wstring name = Utf16(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A test named "Shows/0" gets the folder "Shows-0"; with the slash the name would read as two
    // path levels.
    std::replace(name.begin(), name.end(), L'/', L'-');
    m_folder = std::wstring(temp) + L"vrupdate-app\\" + name;
    // A failed test leaves its folder behind, and CreateDirectoryW fails on a folder that exists.
    RemoveTestTree(m_folder);
    ASSERT_TRUE(CreateDirectoryW(m_folder.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(AppFolder().c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(ServiceFolder().c_str(), nullptr));
    ASSERT_TRUE(CopyFileW(BuildTreePath(VRUPDATE_EXE).c_str(), (AppFolder() + L"\\VRUpdate.exe").c_str(), FALSE));
    // Copies of the doubles: their scenario and journal live in this test's folder.
    for (const wchar_t* dll : {L"\\VSUAPI.dll", L"\\VSUClient.dll"})
        ASSERT_TRUE(CopyFileW((updatertest::DoubleFolder() + dll).c_str(), (ServiceFolder() + dll).c_str(), FALSE));
    m_machine.installPath = ServiceFolder();
    Service("");
    // From here on, things outside the test's own folder are reset, so that a test does not meet
    // the notes, page, download or request list of the one before. An empty list gives the route
    // table "{}".
    Notes({});
    RemoveTestTree(ReleaseNotePage());
    RemoveTestTree(DownloadFolder());
    notestest::ClearRequests();
}

void UpdaterScenario::TearDown() {
    // An updater still running at the end fails the test. One ended through Kill does not count,
    // since Kill leaves m_updater null.
    if (m_updater && m_updater->Started() && !m_updater->Wait(0))
        ADD_FAILURE() << "the updater was still running at the end:\n" << LogText();
    // The processes go before any folder is removed, because Windows does not delete the file of a
    // running program.
    m_updater.reset();
    m_orvane.reset();
    m_wizard.reset();
    updatertest::ClearMachine();
    if (m_blockedPage) RemoveTestTree(ReleaseNotePage());
    RemoveTestTree(DownloadFolder());
    // A failed test keeps its folder, with the updater's log and the doubles' files in it, until
    // the same test runs again.
    if (!HasFailure()) RemoveTestTree(m_folder);
}

void UpdaterScenario::Service(const std::string& scenario) { updatertest::WriteScenario(ServiceFolder(), scenario); }

void UpdaterScenario::Notes(const std::vector<std::pair<std::string, std::string>>& xmlByTag) {
    std::string routes = "{";
    for (const auto& [tag, xml] : xmlByTag) {
        // The string starts as "{", so a length above 1 means an entry is already there and a
        // comma is due.
        if (routes.size() > 1) routes += ",";
        routes += JsonString("/Win-Orvane/updatenotes/" + tag + "/Win-Orvane.xml") + ": {\"body\": " + JsonString(xml) +
                  ", \"headers\": {\"Content-Type\": \"text/xml; charset=utf-8\"}}";
    }
    notestest::SetRoutes(routes + "}");
}

// The behaviour goes in as raw JSON, not through JsonString, so it has to be a complete JSON value
// already.
void UpdaterScenario::NotesAnswer(const std::string& behaviourJson) {
    std::string routes = "{";  // appended piece by piece: GCC 12's -Wrestrict misreads "text" + string
    routes += JsonString("/Win-Orvane/updatenotes/en-US/Win-Orvane.xml");
    routes += ": ";
    routes += behaviourJson;
    routes += "}";
    notestest::SetRoutes(routes);
}

void UpdaterScenario::BlockReleaseNotePage() {
    const std::wstring page = ReleaseNotePage();
    RemoveTestTree(page);
    // The parent folder may be missing on a fresh machine, and CreateDirectoryW makes just one
    // level. With a directory holding the page's name, no file of that name can be created.
    CreateDirectoryW(page.substr(0, page.rfind(L'\\')).c_str(), nullptr);
    ASSERT_TRUE(CreateDirectoryW(page.c_str(), nullptr));
    m_blockedPage = true;
}

// Runs on every Start, so changes made to m_machine, the notes URL or the elevator after a Start
// take effect at the next one. The single values are written after Install, on top of what it sets
// up.
void UpdaterScenario::Prepare() {
    updatertest::Install(m_machine);
    const std::wstring platformKey = RegistryKeys::kPlatformsPrefix + m_machine.platform;
    updatertest::SetString(platformKey, L"VDRSURL", m_notesUrl.empty() ? notestest::Url(kNotesPath) : m_notesUrl);
    updatertest::SetDword(platformKey, L"RetryWait", 0);
    // The notes of 2.1 apply to the service's own version.
    updatertest::SetString(RegistryKeys::kUpdater, L"Version", L"2.1.0.0");
    const std::wstring elevator = AppFolder() + L"\\Elevator.exe";
    if (m_elevator)
        ASSERT_TRUE(CopyFileW(updatertest::ElevatorPath().c_str(), elevator.c_str(), FALSE));
    else
        DeleteFileW(elevator.c_str());
}

bool UpdaterScenario::StartWizard(const std::wstring& record) {
    // A record left from an earlier run could already begin with "ready" and end the wait below
    // too soon.
    DeleteFileW(record.c_str());
    m_wizard =
        std::make_unique<Process>(updatertest::WizardPath(), std::wstring(), L"\"" + record + L"\" --hidden 120");
    return m_wizard->Started() && WaitUntil([&] { return updatertest::ReadBytes(record).starts_with("ready"); }, 15000);
}

// When this is called again in one test, the earlier updater should have ended: the new process is
// created before the old Process object is destroyed, so both would run for a moment.
bool UpdaterScenario::Start() {
    Prepare();
    // A failed ASSERT leaves only Prepare, not its caller, so the failure has to be asked for
    // here.
    if (HasFatalFailure()) return false;
    // A window of this class that is already up is used as it is. The fixture then does not own
    // its process, and TearDown leaves it running.
    if (!FindWindowW(updaterui::kOrvaneClass, nullptr)) {
        m_orvane = std::make_unique<Process>(BuildTreePath(ORVANE_WINDOW_EXE));
        if (!m_orvane->Started() ||
            !WaitUntil([] { return FindWindowW(updaterui::kOrvaneClass, nullptr) != nullptr; }, 15000))
            return false;
    }
    m_updater = std::make_unique<Process>(AppFolder() + L"\\VRUpdate.exe", AppFolder());
    return m_updater->Started();
}

// Afterwards Ended gives false, ExitCode gives 0 and Find gives nothing, because m_updater is
// null.
void UpdaterScenario::Kill() {
    if (!m_updater) return;
    m_updater.reset();  // terminates a process that still runs
}

DWORD UpdaterScenario::StartSecond(DWORD milliseconds) {
    Process second(AppFolder() + L"\\VRUpdate.exe", AppFolder());
    // 0xFFFFFFFF stands for a process that did not start. One that is still running when the time
    // is up is terminated as the local object goes out of scope.
    if (!second.Started()) return static_cast<DWORD>(-1);
    return second.Wait(milliseconds) ? second.ExitCode() : STILL_ACTIVE;
}

Shown UpdaterScenario::ToDownload(const std::string& downloadScript) {
    // The scenario has to be in place before Start, as the updater may query the service as soon
    // as it runs.
    Service(updatertest::kOfferQuery + downloadScript);
    if (!Start()) return {};
    Shown version = WaitFor(Screen::NewVersion);
    EXPECT_TRUE(version) << WindowsText() << LogText();
    if (!version) return {};
    // Find goes by the button's existence, not its visibility, so the button may still be hidden
    // here. The result is not checked because Click reports a hidden control itself.
    WaitUntil([&] { return version.Visible(ids::kUpdateNow); }, 5000);
    Click(version, ids::kUpdateNow);
    Shown frame = WaitFor(Screen::Download);
    EXPECT_TRUE(frame) << WindowsText() << LogText();
    return frame;
}

// A box counts once its thread has made it the active window with the focus
// on one of its buttons: a press given while it still takes the activation
// from its owner is dropped by the button as it loses the focus.
Shown UpdaterScenario::WaitForMessageBox(const wchar_t* caption, DWORD milliseconds) {
    Shown box;
    WaitUntil(
        [&] {
            // "#32770" is the window class of standard dialogs, message boxes included. The
            // process is not checked, so the caption has to be distinctive.
            HWND w = FindWindowW(L"#32770", caption);
            GUITHREADINFO thread{};
            thread.cbSize = sizeof thread;
            const bool settled = w && IsWindowVisible(w) &&
                                 GetGUIThreadInfo(GetWindowThreadProcessId(w, nullptr), &thread) &&
                                 thread.hwndActive == w && thread.hwndFocus && GetParent(thread.hwndFocus) == w;
            // Set anew at each poll, so a box that was settled once and then lost the focus is not
            // returned after a timeout.
            box = settled ? Shown{w, w} : Shown{};
            return static_cast<bool>(box);
        },
        milliseconds);
    return box;
}

void UpdaterScenario::CloseMessageBox(const Shown& box, int id) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        Click(box, id);
        // Click's assertions return only from Click; without this check a box that could not be
        // pressed would be waited for and pressed again.
        if (HasFatalFailure()) return;
        if (WaitUntil([&] { return !IsWindow(box.frame) || !IsWindowVisible(box.frame); }, 5000)) return;
        // Seen under Wine on a busy machine: the press showed, the box stayed.
        std::fprintf(stderr, "the message box stayed after the press on %d; the windows then:\n%s", id,
                     WindowsText().c_str());
    }
    ADD_FAILURE() << "the message box stayed after two presses on " << id;
}

// All four conditions must hold in the same poll, so a frame caught halfway through its change
// does not count. The bar's position is not part of the check; BarPosition reads it.
bool UpdaterScenario::ShowsReady(const Shown& d) {
    return WaitUntil([&] {
        return d.Text(ids::kDownloadText) == TextsOfThisUi().ready && d.Visible(ids::kInstall) &&
               d.Visible(ids::kReadyCancel) && !d.Visible(ids::kDownloadCancel);
    });
}

bool UpdaterScenario::ShowsFailed(const Shown& d) {
    return WaitUntil([&] {
        return d.Text(ids::kDownloadText) == TextsOfThisUi().failed && d.Visible(ids::kOk) && d.Visible(ids::kRetry) &&
               !d.Visible(ids::kDownloadBar);
    });
}

bool UpdaterScenario::Ended(DWORD milliseconds) { return m_updater && m_updater->Wait(milliseconds); }

bool UpdaterScenario::EndsSeeing(std::set<Screen>& seen, DWORD milliseconds) {
    return WaitUntil(
        [&] {
            // The screens are sampled before the end is tested, on each poll. One that is up for
            // less than the 20 ms between polls can be missed.
            for (Screen s : {Screen::Check, Screen::NewVersion, Screen::Download, Screen::ExitQuestion})
                if (Find(s)) seen.insert(s);
            return Ended(0);
        },
        milliseconds);
}

// The return value tells only whether the program ended in time. Whether the windows answered is
// in answering, so the caller has to check misses as well. The counts are added to what answering
// already holds.
bool UpdaterScenario::EndsAnswering(Answering& answering, DWORD milliseconds) {
    // Windows marks a window that answers nothing for 5 s "Not Responding";
    // the updater's windows must answer within 250 ms, every one of them:
    // shown or hidden, frames, dialogs and controls alike. A window hidden
    // by a thread that then waits is as deaf as one on the screen.
    constexpr UINT kAnswerLimit = 250;
    std::set<HWND> named;
    const bool ended = WaitUntil(
        [&] {
            if (!m_updater) return true;
            for (HWND window : WindowsOfProcess(m_updater->Id())) {
                DWORD_PTR result = 0;
                ++answering.probes;
                if (SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kAnswerLimit, &result)) continue;
                // A window that went meanwhile was not asked.
                if (!IsWindow(window)) {
                    --answering.probes;
                    continue;
                }
                ++answering.misses;
                // Each miss is counted, but a window is described only the first time, so one deaf
                // window does not fill the message.
                if (!named.insert(window).second) continue;
                wchar_t title[128] = L"";
                GetWindowTextW(window, title, 128);
                answering.unanswered += Utf8(ClassOf(window)) + " \"" + Utf8(title) + "\" (id " +
                                        std::to_string(GetDlgCtrlID(window)) +
                                        (IsWindowVisible(window) ? ", shown" : ", hidden") + "); ";
            }
            return Ended(0);
        },
        milliseconds);
    return ended;
}

std::set<Screen> UpdaterScenario::ScreensUntilEnd() {
    std::set<Screen> seen;
    EXPECT_TRUE(EndsSeeing(seen)) << "the updater did not end\n" << WindowsText() << LogText();
    return seen;
}

// The expected corner is worked out from the size passed in. For a work area of (0,0)-(1920,1040)
// and a size of 500 x 300 it is left (1920-500)/2 = 710 and top (1040-300)/2 = 370.
void UpdaterScenario::ExpectCentred(HWND frame, SIZE size) {
    RECT rect{}, work{};
    GetWindowRect(frame, &rect);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_EQ(rect.right - rect.left, size.cx);
    EXPECT_EQ(rect.bottom - rect.top, size.cy);
    EXPECT_EQ(rect.left, work.left + (work.right - work.left - size.cx) / 2) << "centred by the window's size";
    EXPECT_EQ(rect.top, work.top + (work.bottom - work.top - size.cy) / 2);
}

// 0 also stands for no updater at all, so check Ended first; a running one gives STILL_ACTIVE.
DWORD UpdaterScenario::ExitCode() const { return m_updater ? m_updater->ExitCode() : 0; }

Shown UpdaterScenario::Find(Screen screen) const {
    if (!m_updater) return {};
    const DWORD process = m_updater->Id();
    const auto windows = TopLevelWindows();
    for (HWND frame : windows) {
        if (ProcessOf(frame) != process || ClassOf(frame) != kFrameClass || !IsWindowVisible(frame)) continue;
        for (HWND inner : windows) {
            // The inner dialog is a top-level window owned by the frame, not its child, so it is
            // looked for in the same list by its owner. EnumChildWindows on the frame would not
            // find it.
            if (GetWindow(inner, GW_OWNER) != frame || ClassOf(inner) != updaterui::kInnerDialogClass ||
                !IsWindowVisible(inner))
                continue;
            if (GetDlgItem(inner, ControlOf(screen))) return {frame, inner};
        }
    }
    return {};
}

Shown UpdaterScenario::WaitFor(Screen screen, DWORD milliseconds) {
    Shown shown;
    // Also stops once the updater has ended, since no screen can come after that; shown is then
    // empty, and a test fails early without using up the whole limit.
    WaitUntil([&] { return static_cast<bool>(shown = Find(screen)) || Ended(0); }, milliseconds);
    return shown;
}

// The condition is tried at least once, even with a limit of 0. Time is checked only between
// tries, so a slow condition can run past the limit.
bool UpdaterScenario::WaitUntil(const std::function<bool()>& condition, DWORD milliseconds) {
    const ULONGLONG end = GetTickCount64() + milliseconds;
    for (;;) {
        if (condition()) return true;
        if (GetTickCount64() > end) return false;
        Sleep(20);
    }
}

// The order matters: the window comes to the front first, because the check for a covering window
// looks at what is on the screen at that moment. A failed assertion ends only this method, so a
// caller that must not go on has to ask HasFatalFailure.
void UpdaterScenario::Click(const Shown& shown, int id) {
    HWND control = shown.Control(id);
    ASSERT_TRUE(control && IsWindowVisible(control)) << "control " << id << " is not shown";
    ASSERT_TRUE(windowfront::BringToFront(control)) << "the window of control " << id << " did not come to the front";
    const POINT at = mouseclick::Centre(control);
    // Under Wine WindowFromPoint names the layered frame over its inner
    // dialog's controls, though the click reaches the control: only another
    // program's window in the way counts.
    HWND hit = WindowFromPoint(at);
    ASSERT_EQ(ProcessOf(hit), ProcessOf(control))
        << "control " << id << " is covered at " << at.x << "," << at.y << " by a " << Utf8(ClassOf(hit));
    // A disabled control takes no mouse input, so a click given too early would have no effect.
    ASSERT_TRUE(WaitUntil([&] { return IsWindowEnabled(control) != FALSE; }, 5000))
        << "control " << id << " is disabled";
    mouseclick::ClickAt(at, control);
}

void UpdaterScenario::ClickFrameControl(const Shown& shown, int id) {
    // Looked up in the frame, where the close button sits, and not in the inner dialog as Click
    // does. There is no check here for a covering window or a disabled control.
    HWND control = GetDlgItem(shown.frame, id);
    ASSERT_TRUE(control && IsWindowVisible(control)) << "frame control " << id << " is not shown";
    ASSERT_TRUE(windowfront::BringToFront(control)) << "the frame of control " << id << " did not come to the front";
    mouseclick::ClickAt(mouseclick::Centre(control));
}

std::vector<std::wstring> UpdaterScenario::Log() const {
    const std::string bytes = ReadSharedFile(AppFolder() + L"\\Update.log");
    // The log is read as UTF-16, two bytes to a character; an odd last byte, as from an entry
    // still being written, is left out.
    const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
    std::vector<std::wstring> messages;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(L"\n\r\n", pos);
        if (end == std::wstring::npos) end = text.size();
        const std::wstring line = text.substr(pos, end - pos);
        // Skips the three characters of the separator. After a last entry without one, pos passes
        // the end of the text and the loop stops.
        pos = end + 3;
        // "[pid:tid]time  message  Err:n"
        const size_t close = line.find(L']');
        const size_t gap = close == std::wstring::npos ? std::wstring::npos : line.find(L"  ", close);
        // Searched from the end, so a message that itself contains "  Err:" stays whole. For
        // "[10:20]09:00:00  Start  Err:0" the bracket is at 6, gap at 15 and err at 22, which
        // leaves 5 characters from 17: "Start".
        const size_t err = line.rfind(L"  Err:");
        // A line without this shape is kept whole, so nothing in the log is lost. When the only
        // double space is the one before "Err:", gap equals err and the line lands here too.
        if (gap == std::wstring::npos || err == std::wstring::npos || err < gap + 2) {
            messages.push_back(line);
            continue;
        }
        messages.push_back(line.substr(gap + 2, err - gap - 2));
    }
    return messages;
}

// Compares whole messages, not parts of them, and reads the file afresh at each call. It does not
// wait for a message to appear.
bool UpdaterScenario::LogHas(const std::wstring& message) const {
    for (const auto& m : Log())
        if (m == message) return true;
    return false;
}

std::string UpdaterScenario::LogText() const {
    std::string text;
    for (const auto& m : Log()) text += "  " + Utf8(m) + "\n";
    return text;
}

std::string UpdaterScenario::WindowsText() const {
    std::string text;
    if (!m_updater) return text;
    for (HWND window : TopLevelWindows()) {
        if (ProcessOf(window) != m_updater->Id()) continue;
        RECT r{};
        GetWindowRect(window, &r);
        wchar_t title[128] = L"";
        GetWindowTextW(window, title, 128);
        char line[400];
        // The owner is printed so that an inner dialog can be matched to its frame. A line longer
        // than the buffer is cut off, not overrun.
        std::snprintf(line, sizeof line, "  %p %s \"%s\" %s owner %p (%ld,%ld)-(%ld,%ld)\n", static_cast<void*>(window),
                      Utf8(ClassOf(window)).c_str(), Utf8(title).c_str(), IsWindowVisible(window) ? "shown" : "hidden",
                      static_cast<void*>(GetWindow(window, GW_OWNER)), r.left, r.top, r.right, r.bottom);
        text += line;
    }
    return text;
}

std::vector<std::wstring> UpdaterScenario::Journal(bool withCallbacks) const {
    return updatertest::ReadJournal(ServiceFolder(), withCallbacks);
}

// Looks once at the journal as it stands; WaitForJournal is the one for a line that may still
// come.
bool UpdaterScenario::JournalHas(const std::wstring& line, bool withCallbacks) const {
    for (const auto& entry : Journal(withCallbacks))
        if (entry == line) return true;
    return false;
}

bool UpdaterScenario::WaitForJournal(const std::wstring& line, DWORD milliseconds) const {
    return updatertest::WaitForJournalLine(ServiceFolder(), line, milliseconds);
}

void UpdaterScenario::Screenshot(const Shown& shown, const std::wstring& name) const {
    // The inner dialog above its frame, as the user sees them; a frame just
    // shown may not have drawn its picture and texts yet.
    const RECT area = frametest::WindowRect(shown.frame);
    // These are expectations, not assertions, so the picture is still taken when the window did
    // not settle and shows what was there.
    EXPECT_TRUE(windowfront::BringToFront(shown.inner)) << "the inner dialog did not come to the front";
    EXPECT_TRUE(windowfront::WaitUntilDrawn(shown.inner, area)) << "the frame did not settle for " << Utf8(name);
    const std::wstring path = frametest::ScreenshotFolder() + L"\\" + name + L".png";
    EXPECT_TRUE(frametest::SavePng(frametest::CaptureScreen(area), path)) << Utf8(path);
}

std::wstring UpdaterScenario::DownloadFolder() {
    wchar_t common[MAX_PATH] = L"";
    // The path comes back without a trailing backslash, unlike the one from GetTempPathW, so the
    // next part starts with one.
    SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common);
    return std::wstring(common) + L"\\Veltrana\\Veltrana Software Updater\\" + updatertest::kPlatform + L"\\Download";
}

std::wstring UpdaterScenario::ReleaseNotePage() {
    wchar_t temp[MAX_PATH] = L"";
    GetTempPathW(MAX_PATH, temp);
    // GetTempPathW ends its path with a backslash, so none is added before the folder name.
    return std::wstring(temp) + L"Veltrana\\VRUpdateReleaseNote.htm";
}

}  // namespace apptest
