// The whole update under faults, one whole-program run per fault: the check
// finds 2.1.0.0, the release notes meet the fault, and the user leaves the
// new-version frame with Cancel and Yes. Every row must end well: no crash or
// hang, the program ends by itself within the stop grace and a few seconds
// with exit code 0, the service unbound, and Update.log naming what failed.
// Each row prints the fault, the state the user ended in, the time and the
// log line, for the table in the README.
#include <windows.h>

#include <shlobj.h>

#include <cstdio>
#include <set>
#include <string>

#include "DownloadScripts.h"
#include "NotesProxy.h"
#include "UpdaterScenario.h"
#include "WinHandle.h"

namespace apptest {
namespace {

const std::string kNewerVersion =
    "Query\tQueryBegin\nQuery\tQueryProduct\tWin-Orvane\tOrvane\t2\t1048576\t2.1.0.0\tOrvane\nQuery\tQueryEnd\n";
// The MustEnd helpers add 5000 ms to this, so the program has 15 seconds to be gone after the
// user's last step.
constexpr DWORD kStopGrace = 10000;  // the workers' shipping stop grace

// Takes three bytes at a time as one 24-bit number and writes it as four digits of 6 bits. The
// single byte "M" (0x4D) gives 19, 16 and two fillers, so "TQ==". The row with notes that are not
// UTF-8 needs this, because a JSON string cannot carry its raw 0xE9 and 0xE8 bytes.
std::string Base64(const std::string& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // The cast keeps a byte such as 0xE9 at 233. As a signed char it would be negative, and
        // its sign bits would spill over the other bytes of the group.
        unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) value |= static_cast<unsigned char>(bytes[i + 2]);
        out += digits[value >> 18 & 63];
        out += digits[value >> 12 & 63];
        // The last group may hold one or two bytes. Its missing digits become "=", so the output
        // length is a multiple of four.
        out += i + 1 < bytes.size() ? digits[value >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? digits[value & 63] : '=';
    }
    return out;
}

// A row's test name: its fault's words.
template <class Row>
std::string RowName(const testing::TestParamInfo<Row>& info) {
    // GoogleTest accepts only letters, digits and underscores in a parameter's name, and no two
    // rows of a suite may share one. Each other character becomes one underscore, so "notes server
    // answers 500" gives notes_server_answers_500. Two faults that differ only in punctuation
    // would clash.
    std::string name;
    for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

// A failing row is named by its fault, not by its bytes.
template <class Row>
requires requires(const Row& row) { row.name; }
// GoogleTest finds this by argument-dependent lookup. The constraint keeps it to types with a name
// member, so other types of this namespace are still printed the usual way.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

std::string WithDoctype() {
    std::string xml = NotesXml("<p>notes</p>");
    // A document type declaration has to stand after the XML declaration and before the root
    // element, so it goes in right behind the first "?>". The notes must therefore begin with an
    // XML declaration.
    return xml.insert(xml.find("?>") + 2, "<!DOCTYPE project [<!ENTITY word \"notes\">]>");
}

// Notes that apply, then 100,000 elements nested in one another.
std::string NestedDeep() {
    // The nesting comes to 100,000 times 7 characters, about 700,000 bytes. That is far below the
    // body limit of 16,777,216 bytes, so the notes arrive whole and the depth limit of 128 is what
    // refuses them.
    std::string xml = NotesXml("<p>notes</p>");
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    for (int i = 0; i < 100000; ++i) deep += "</a>";
    // The elements go in before the last closing project tag, so the document stays well formed
    // and depth is the one thing wrong with it.
    return xml.insert(xml.rfind("</project>"), deep);
}

// A row sets either answer or url. A non-null url wins, and the test then does not use answer at
// all.
struct NotesFault {
    const char* name;        // the fault, as the table names it
    std::string answer;      // how the server answers for the English notes
    const wchar_t* url;      // or: the notes' URL pattern (nobody answers there)
    const wchar_t* logLine;  // the part of an Update.log entry that names it
};

// Runs when GoogleTest registers the rows, before any fixture exists, so it may not depend on a
// scenario's state. Each logLine is a fragment that leaves out what varies, such as the total
// after "Body ended after 40 of ". The two oversized rows send 209,715,200 bytes, with and without
// a length, because each way is refused with its own log entry.
std::vector<NotesFault> NotesFaults() {
    // These notes are good in themselves. The rows about the transport send them so that the
    // connection is the one thing that can fail.
    const std::string notes = NotesXml("<p>notes</p>");
    return {
        {"notes server refuses the connection", "", L"http://127.0.0.1:9/{PLATFORM}/updatenotes/{LAN}/{PLATFORM}.xml",
         L"Request error: WinHttpSendRequest"},
        {"notes server accepts and never answers", R"({"no_answer": true})", nullptr,
         L"Request error: WinHttpReceiveResponse"},
        {"notes server sends the headers, then stalls",
         R"({"body": )" + JsonString(notes) + R"(, "trickle_ms": 60000, "trickle_bytes": 40})", nullptr,
         L"Request error: WinHttpQueryDataAvailable"},
        {"notes server sends fewer bytes than its length and closes",
         R"({"body": )" + JsonString(notes) + R"(, "cut_after": 40})", nullptr, L"Body ended after 40 of "},
        {"notes server redirects in a loop",
         R"({"status": 302, "location": "/Win-Orvane/updatenotes/en-US/Win-Orvane.xml"})", nullptr,
         L"failed, error 12156"},
        {"notes server answers 500", R"({"status": 500})", nullptr, L"Http code is 5xx, server temporary unavaiable."},
        // Streamed by the server, never held by it.
        {"notes server sends 200 MiB of notes with their length",
         R"({"body_size": 209715200, "body": )" + JsonString(notes) + "}", nullptr, L"larger than the limit of"},
        {"notes server sends 200 MiB of notes in chunks",
         R"({"body_size": 209715200, "chunked": true, "body": )" + JsonString(notes) + "}", nullptr,
         L"Body is larger than the limit of 16777216 bytes"},
        {"notes that are not UTF-8", R"({"body_base64": ")" + Base64(NotesXml("<p>caf\xE9 cr\xE8me</p>")) + R"("})",
         nullptr, L"Reading the release notes as UTF-8 failed, error 1113"},
        {"notes with a document type declaration", R"({"body": )" + JsonString(WithDoctype()) + "}", nullptr,
         L"Reading the release notes (a document type declaration is refused) failed, error 13"},
        {"notes nested 100,000 elements deep", R"({"body": )" + JsonString(NestedDeep()) + "}", nullptr,
         L"Reading the release notes (elements nested deeper than 128 are refused) failed, error 13"},
    };
}

// What every row does: the user's Yes in the exit question, the log entry
// that names the fault, and the row printed.
class FaultRow : public UpdaterScenario {
protected:
    // A failed ASSERT returns from this method only. Callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE, otherwise they would go on to wait for the end of a program that
    // was never told to leave.
    void AnswerYes() {
        Shown question = WaitFor(Screen::ExitQuestion);
        ASSERT_TRUE(question) << WindowsText() << LogText();
        Click(question, ids::kExitYes);
    }
    // Returns the first entry that contains the part, or an empty string, which the tests take as
    // "the fault was not named". The tests call it once the program has ended, when reading the
    // log can no longer cost the program a line.
    std::wstring LogEntryWith(const std::wstring& part) const {
        for (const auto& entry : Log())
            if (entry.find(part) != std::wstring::npos) return entry;
        return {};
    }
    // The tick difference is a whole number of milliseconds, and dividing by 1000.0 keeps the
    // fraction: 2500 ticks give 2.5.
    static double SecondsSince(ULONGLONG start) { return (GetTickCount64() - start) / 1000.0; }
    // The program ends within the stop grace and a few seconds of the user's
    // last step (now); the seconds it took, and the screens seen meanwhile.
    void MustEnd(double& toEnd, std::set<Screen>* seen = nullptr) {
        // The clock starts on entry, so this has to be called straight after the user's last
        // click. On failure toEnd keeps its old value, because the ASSERT returns before it is
        // set.
        const ULONGLONG asked = GetTickCount64();
        std::set<Screen> ignored;
        ASSERT_TRUE(EndsSeeing(seen ? *seen : ignored, kStopGrace + 5000)) << WindowsText() << LogText();
        toEnd = SecondsSince(asked);
    }
    // The same after a Yes that stops a worker: the stop may wait out the
    // service's grace, and from the Yes until the process is gone no window
    // of it, shown or hidden, may leave a single WM_NULL unanswered.
    void MustEndAnswering(double& toEnd) {
        // Here toEnd is set before the assertion, since the check on the number of probes needs
        // it: an end in under 0.5 seconds may leave no time for a single probe.
        const ULONGLONG asked = GetTickCount64();
        Answering answering;
        const bool ended = EndsAnswering(answering, kStopGrace + 5000);
        toEnd = SecondsSince(asked);
        // The log is read only now: a reader holds it, and its writer waits.
        ASSERT_TRUE(ended) << WindowsText() << LogText();
        // A program that outlived its Yes by a moment was asked.
        EXPECT_TRUE(answering.probes > 0 || toEnd < 0.5) << "no window was asked in " << toEnd << " s";
        EXPECT_EQ(answering.misses, 0) << answering.misses << " of " << answering.probes
                                       << " probes unanswered within 250 ms: " << answering.unanswered;
    }
    // fault row | FAULT | STATE: ended in S s, exit CODE | TIME | LOG ENTRY
    void PrintRow(const char* fault, const std::string& state, double toEnd, const std::string& time,
                  const std::wstring& entry) const {
        // Goes straight to standard output, so passing rows show up for the table as well;
        // GoogleTest would print an assertion's message only on failure. The log entry is turned
        // into UTF-8 because the format takes bytes.
        std::printf("fault row | %s | %s: ended in %.1f s, exit %lu | %s | %s\n", fault, state.c_str(), toEnd,
                    ExitCode(), time.c_str(), Utf8(entry).c_str());
    }
    // Gives one decimal and a label: 12.34 with "in all" becomes "12.3 s in all". A label too long
    // for the 64 characters would be cut, not overrun the buffer.
    static std::string Seconds(double seconds, const char* what) {
        char text[64];
        std::snprintf(text, sizeof text, "%.1f s %s", seconds, what);
        return text;
    }
};

// The parameter comes from WithParamInterface and not from TestWithParam, because FaultRow already
// brings in testing::Test and a second copy of that base would be ambiguous.
class FaultMatrixTest : public FaultRow, public testing::WithParamInterface<NotesFault> {};

// A fault in the notes must not keep the update from the user: the new-version frame still has to
// appear, with an empty page, and leaving it has to work as usual.
TEST_P(FaultMatrixTest, NotesFaultEndsWell) {
    const NotesFault& fault = GetParam();
    // The service's script and the notes' answer are in place before Start, because the program
    // begins its check without any click.
    Service(kNewerVersion);
    if (fault.url)
        NotesUrl(fault.url);
    else
        NotesAnswer(fault.answer);
    // Taken before Start, so the time to the frame covers the start of the process, the query and
    // every attempt at the notes. The wait for the frame allows 3 * 2 * 10,000 + 30,000 = 90,000
    // ms.
    const ULONGLONG started = GetTickCount64();
    ASSERT_TRUE(Start());
    // Three attempts of at most ten seconds per step each, for the English notes.
    Shown version = WaitFor(Screen::NewVersion, 3 * 2 * 10000 + 30000);
    ASSERT_TRUE(version) << WindowsText() << LogText();
    const double toFrame = SecondsSince(started);
    // Nothing of a broken answer may reach the page, not even the 40 bytes that arrive before the
    // connection is cut.
    EXPECT_EQ(updatertest::ReadBytes(ReleaseNotePage()), "") << "no notes on the page";

    Click(version, ids::kVersionCancel);
    ASSERT_NO_FATAL_FAILURE(AnswerYes());
    double toEnd = 0;
    // Called directly after the Yes, so the measured time is the user's wait and the windows are
    // probed from that moment on.
    ASSERT_NO_FATAL_FAILURE(MustEndAnswering(toEnd));
    EXPECT_EQ(ExitCode(), 0u);
    EXPECT_TRUE(LogHas(L"Run CloseVSU")) << "the service unbound\n" << LogText();
    const std::wstring named = LogEntryWith(fault.logLine);
    EXPECT_FALSE(named.empty()) << "no Update.log entry names the fault\n" << LogText();
    PrintRow(fault.name, "new version without notes, left with Cancel and Yes", toEnd, Seconds(toFrame, "to the frame"),
             named);
}

// The parts of a row's full name come together as
// Notes/FaultMatrixTest.NotesFaultEndsWell/notes_server_answers_500, which can be used as a filter
// to run that row alone.
INSTANTIATE_TEST_SUITE_P(Notes, FaultMatrixTest, testing::ValuesIn(NotesFaults()), RowName<NotesFault>);

// The notes' host answers only through the user's proxy (a name that only
// the proxy resolves): the direct attempt fails, the others go through the
// fixed proxy of the user's Internet settings.
struct ProxyFault {
    const char* name;
    notestest::Proxy proxy;
    // Decides what the page must hold: the notes themselves where the proxy passes the request on,
    // nothing where it refuses or asks for credentials.
    bool notesArrive;
    // In the row where the notes arrive, this is the entry about switching to the proxy, since the
    // request itself succeeds in the end.
    const wchar_t* logLine;
};

// The proxy's behaviour is what differs from row to row; the notes behind it are the same good
// ones each time. The two failing rows expect the proxy's own status, 403 or 407, in Update.log.
std::vector<ProxyFault> ProxyFaults() {
    return {
        {"notes host reached only through the user's proxy", notestest::Proxy::Open, true,
         L"the next attempts go through the proxy"},
        {"the user's proxy refuses", notestest::Proxy::Refusing, false, L": 403 Access denied"},
        {"the user's proxy asks for credentials", notestest::Proxy::Asking, false,
         L"asks for credentials: 407 Proxy Authentication Required"},
    };
}

class ProxyFaultTest : public FaultRow, public testing::WithParamInterface<ProxyFault> {
protected:
    // The proxy is a setting of the user and outlives the program under test. GoogleTest calls
    // TearDown after a fatal failure too, so a failed row does not leave its proxy behind for the
    // tests that follow.
    void TearDown() override {
        notestest::ClearUserProxy();
        FaultRow::TearDown();
    }
};

TEST_P(ProxyFaultTest, ProxyFaultEndsWell) {
    const ProxyFault& fault = GetParam();
    Service(kNewerVersion);
    NotesAnswer(R"({"body": )" + JsonString(NotesXml("<p>notes through the proxy</p>")) + "}");
    NotesUrl(notestest::ProxyOnlyUrl(L"/{PLATFORM}/updatenotes/{LAN}/{PLATFORM}.xml"));
    notestest::SetUserProxy({true, Utf8(notestest::ProxyAddress(fault.proxy)), "", false, "", false});
    // Remembers how far the proxy's log had got before the program starts, so a request left there
    // by an earlier row cannot pass for this one's.
    const size_t mark = notestest::ProxyLogMark(fault.proxy);
    const ULONGLONG started = GetTickCount64();
    ASSERT_TRUE(Start());
    Shown version = WaitFor(Screen::NewVersion, 3 * 2 * 10000 + 30000);
    ASSERT_TRUE(version) << WindowsText() << LogText();
    const double toFrame = SecondsSince(started);
    const std::string page = updatertest::ReadBytes(ReleaseNotePage());
    if (fault.notesArrive)
        EXPECT_NE(page.find("<p>notes through the proxy</p>"), std::string::npos) << page;
    else
        EXPECT_EQ(page, "") << "no notes on the page";
    // The proxy's own log shows the updater's request (or its refusal).
    const std::string proxySaw =
        fault.proxy == notestest::Proxy::Refusing
            ? std::string("Unauthorized connection from \"127.0.0.1\"")
            : "GET " + Utf8(notestest::ProxyOnlyUrl(L"/Win-Orvane/updatenotes/en-US/Win-Orvane.xml"));
    // Shows that the updater really went to the proxy. Without it, notes that failed for another
    // reason would look like a refusal. The refusing proxy logs just the client's address, while
    // the other two log the GET with its full URL.
    EXPECT_NE(notestest::ProxyLogSince(fault.proxy, mark).find(proxySaw), std::string::npos)
        << notestest::ProxyLogSince(fault.proxy, mark);

    Click(version, ids::kVersionCancel);
    ASSERT_NO_FATAL_FAILURE(AnswerYes());
    double toEnd = 0;
    ASSERT_NO_FATAL_FAILURE(MustEndAnswering(toEnd));
    EXPECT_EQ(ExitCode(), 0u);
    EXPECT_TRUE(LogHas(L"Run CloseVSU")) << "the service unbound\n" << LogText();
    const std::wstring named = LogEntryWith(fault.logLine);
    EXPECT_FALSE(named.empty()) << "no Update.log entry names the fault\n" << LogText();
    PrintRow(fault.name,
             fault.notesArrive ? "new version with the notes, left with Cancel and Yes"
                               : "new version without notes, left with Cancel and Yes",
             toEnd, Seconds(toFrame, "to the frame"), named);
}

// The apostrophe turns into an underscore as well, as in the_user_s_proxy_refuses.
INSTANTIATE_TEST_SUITE_P(Notes, ProxyFaultTest, testing::ValuesIn(ProxyFaults()), RowName<ProxyFault>);

// The service, while the check runs: the user meets the check frame and
// leaves it with OK (no updates) or with Cancel and Yes (still checking).
enum class Leave { Ok, CancelYes };
// Copies leaves the install path as the scenario set it. The other three values make the test
// point the path at a folder that lacks the library, one of its exports or the helper it needs.
enum class Library { Copies, Missing, LacksAnExport, LacksItsHelper };

// The scenario is the script for the service, library chooses which files the updater finds, and
// leave says which state the check frame must reach and so how the user gets out of it.
struct ServiceFault {
    const char* name;
    std::string scenario;  // the doubles' scenario.txt
    Library library;
    Leave leave;
    const wchar_t* logLine;
};

// The rows about the library have no script, because the fault is met while the service is being
// bound. The stop rows tell three outcomes apart by their log entries: bRet:1 for a stop that
// worked, bRet:0 for one that returned an error, and SetEvent once the grace has run out.
std::vector<ServiceFault> ServiceFaults() {
    // The pause of 120,000 ms is far longer than the 15 seconds a row allows for ending, so a
    // program that simply waited for the service would fail the row.
    const std::string begin = "Query\tQueryBegin\n", never = "Query\tSleep\t120000\n";
    return {
        {"service library missing", "", Library::Missing, Leave::Ok, L"\\VSUAPI.dll failed, error 126"},
        {"service library lacks an export", "", Library::LacksAnExport, Leave::Ok,
         L"Looking up VSUIsUpgradeEnabled in "},
        {"service library lacks the library it needs beside it", "", Library::LacksItsHelper, Leave::Ok,
         L"\\VSUClient.dll failed, error 126"},
        {"the query never ends", begin + never, Library::Copies, Leave::CancelYes, L"QueryStop bRet:1"},
        {"the query ends without a product", begin + "Query\tQueryEnd\n", Library::Copies, Leave::Ok,
         L"QueryEnd"},  // straight after QueryBegin: no product reported
        {"the service reports an error", begin + "Query\tError\tWin-Orvane\tOrvane\t80070005\nQuery\tQueryEnd\n",
         Library::Copies, Leave::Ok, L"ErrorHandler: dwErrorCode=80070005"},
        {"the service ignores the stop", "IgnoreStop\t1\n" + begin + never, Library::Copies, Leave::CancelYes,
         L"QueryStop SetEvent"},  // the stop's grace ran out
        {"the stop returns an error", "StopQuery\t0\n" + begin + never, Library::Copies, Leave::CancelYes,
         L"QueryStop bRet:0"},
    };
}

class ServiceFaultTest : public FaultRow, public testing::WithParamInterface<ServiceFault> {};

// Whatever is wrong with the service, the check frame must come up first. A fault that ends the
// query or prevents it leads to "no updates", and one that keeps it running leaves Cancel and Yes
// as the way out.
TEST_P(ServiceFaultTest, ServiceFaultEndsWell) {
    const ServiceFault& fault = GetParam();
    Service(fault.scenario);
    // The install path is changed before Start, so the new process meets the faulty folder from
    // its first look. Nothing creates this folder.
    if (fault.library == Library::Missing) m_machine.installPath = AppFolder() + L"\\no service here";
    if (fault.library == Library::LacksAnExport)
        m_machine.installPath = updatertest::DoubleFolder(L"vsu-no-VSUIsUpgradeEnabled");
    if (fault.library == Library::LacksItsHelper)
        m_machine.installPath = updatertest::DoubleFolder(L"vsu-without-support");
    const ULONGLONG started = GetTickCount64();
    ASSERT_TRUE(Start());
    Shown check = WaitFor(Screen::Check);
    ASSERT_TRUE(check) << WindowsText() << LogText();
    std::string state;
    if (fault.leave == Leave::Ok) {
        // The same button is Cancel while checking and OK afterwards. Waiting for its text as well
        // as the message makes sure that the click below is an OK and does not bring up the exit
        // question.
        ASSERT_TRUE(WaitUntil([&] {
            return check.Text(ids::kCheckText) == TextsOfThisUi().noUpdates &&
                   check.Text(ids::kCheckButton) == TextsOfThisUi().ok;
        })) << WindowsText()
            << LogText();
        state = "no updates, left with OK";
        Click(check, ids::kCheckButton);
    } else {
        // Waits until the service has reported the beginning of the query. A Yes before that could
        // end the program with no query to stop, and the row would prove nothing about stopping.
        ASSERT_TRUE(WaitForJournal(L"cb\tQueryBegin")) << LogText();
        state = "still checking, left with Cancel and Yes";
        Click(check, ids::kCheckButton);
        ASSERT_NO_FATAL_FAILURE(AnswerYes());
    }
    std::set<Screen> seen;
    double toEnd = 0;
    // After OK the query is already over, so it is enough to watch for the end and collect the
    // screens on the way. After Cancel and Yes a worker has to be stopped, possibly for the whole
    // grace, so the windows must also keep answering.
    if (fault.leave == Leave::Ok)
        ASSERT_NO_FATAL_FAILURE(MustEnd(toEnd, &seen));
    else
        ASSERT_NO_FATAL_FAILURE(MustEndAnswering(toEnd));
    EXPECT_EQ(seen.count(Screen::NewVersion), 0u);
    EXPECT_EQ(ExitCode(), 0u);
    const std::wstring named = LogEntryWith(fault.logLine);
    EXPECT_FALSE(named.empty()) << "no Update.log entry names the fault\n" << LogText();
    // Error 126 is also what a missing library gives, so that entry alone does not tell which file
    // to look for. This row therefore asks for a second entry that names the helper.
    if (fault.library == Library::LacksItsHelper) {
        EXPECT_TRUE(LogHas(m_machine.installPath +
                           L"\\VSUClient.dll needs VSUSupport.dll, found neither beside it nor in the system folder"))
            << LogText();
    }
    PrintRow(fault.name, state, toEnd, Seconds(SecondsSince(started), "in all"), named);
}

INSTANTIATE_TEST_SUITE_P(Service, ServiceFaultTest, testing::ValuesIn(ServiceFaults()), RowName<ServiceFault>);

// The service during the download: the user clicked Update Now and leaves
// the download frame, half-way, with Cancel and Yes.
struct DownloadFault {
    const char* name;
    std::string script;      // the scenario's lines after the query that offers 2.1.0.0
    const wchar_t* logLine;  // a whole Update.log entry
};

// Both rows report half the package, 524,288 of 1,048,576 bytes, which puts the bar at 50, and
// then pause for longer than the row may last. They differ in whether the service obeys the stop.
std::vector<DownloadFault> DownloadFaults() {
    using namespace updatertest;
    const std::string never = DownloadPause(120000);
    return {
        {"the download stops reporting half-way and never ends",
         kDownloadBegin + DownloadProgress(kPackageSize / 2) + never, L"DownloadStop bRet:1"},
        {"the service ignores the stop of the download",
         "IgnoreStop\t1\n" + kDownloadBegin + DownloadProgress(kPackageSize / 2) + never, L"DownloadStop"},
    };
}

class DownloadFaultTest : public FaultRow, public testing::WithParamInterface<DownloadFault> {};

TEST_P(DownloadFaultTest, DownloadFaultEndsWell) {
    const DownloadFault& fault = GetParam();
    Notes({{"en-US", NotesXml("<p>notes</p>")}});
    const ULONGLONG started = GetTickCount64();
    Shown download = ToDownload(fault.script);
    ASSERT_TRUE(download);
    // Half the bytes must have been counted before Cancel is clicked, so the stop meets a download
    // that is really under way.
    ASSERT_TRUE(WaitUntil([&] { return download.BarPosition(ids::kDownloadBar) >= 50; })) << LogText();
    const std::string state = "still downloading, left with Cancel and Yes";
    Click(download, ids::kDownloadCancel);
    ASSERT_NO_FATAL_FAILURE(AnswerYes());
    double toEnd = 0;
    ASSERT_NO_FATAL_FAILURE(MustEndAnswering(toEnd));
    EXPECT_EQ(ExitCode(), 0u);
    EXPECT_TRUE(LogHas(L"Run CloseVSU")) << "the service unbound\n" << LogText();
    // A cancelled download must not be installed, and an installer that had run would have left
    // its record here.
    EXPECT_EQ(updatertest::ReadBytes(AppFolder() + L"\\Elevator.record.txt"), "") << "no installer started";
    EXPECT_TRUE(LogHas(fault.logLine)) << "no Update.log entry names the fault\n" << LogText();
    PrintRow(fault.name, state, toEnd, Seconds(SecondsSince(started), "in all"), fault.logLine);
}

INSTANTIATE_TEST_SUITE_P(Service, DownloadFaultTest, testing::ValuesIn(DownloadFaults()), RowName<DownloadFault>);

// Files, the installer, the service's counts and the updater itself: each
// row runs the whole update, or as far as the fault lets it, and leaves the
// way a user would.
class UpdateFaultTest;
// Filled in by a row's method and then judged and printed by EndsWell. An empty entry fails the
// row, so a fault that leaves nothing in the log must say so with a text that begins "(none:".
struct Outcome {
    std::string state;   // where the user ended
    double toEnd = 0;    // seconds from the user's last step to the program's end
    std::wstring entry;  // the Update.log entry that names the fault
};
// The row holds a pointer to the fixture's method that plays it. The forward declaration is enough
// to name that type before the class is defined.
struct UpdateFault {
    const char* name;
    void (UpdateFaultTest::*run)(Outcome&);
};

// The row methods are public because the table at the end takes their addresses from outside the
// class. Each prepares its fault, runs the program to its end and fills the Outcome.
class UpdateFaultTest : public FaultRow, public testing::WithParamInterface<UpdateFault> {
public:
    // Needs no preparation: nothing here makes the folder, and the updater logs its absence when
    // it goes to clean it. The update must still reach the installer.
    void MissingDownloadFolder(Outcome& o) {
        ASSERT_NO_FATAL_FAILURE(DownloadAndInstall(o));
        o.entry = LogEntryWith(L"CleanDownloadPath PathFileExists return failed");
    }
    void ReadOnlyFileInDownloadFolder(Outcome& o) {
        const std::wstring file = DownloadFolder() + L"\\OrvaneSetup.exe";
        MakeFolder(DownloadFolder());
        updatertest::WriteBytes(file, "an earlier package");
        ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
        ASSERT_NO_FATAL_FAILURE(DownloadAndInstall(o));
        EXPECT_EQ(updatertest::ReadBytes(file), "an earlier package") << "a read-only file stays";
        // Windows does not delete a read-only file, so the attribute is taken off again and the
        // scenario's folder can be cleared.
        SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
        o.entry = LogEntryWith(L"Delete file failed:" + file);
    }
    // Two folders deep, so the expected entry for the inner one shows that the cleaning goes all
    // the way down and not just one level.
    void FolderInDownloadFolder(Outcome& o) {
        const std::wstring nested = DownloadFolder() + L"\\partial\\pieces";
        MakeFolder(nested);
        updatertest::WriteBytes(nested + L"\\piece1.bin", "half a package");
        ASSERT_NO_FATAL_FAILURE(DownloadAndInstall(o));
        EXPECT_EQ(GetFileAttributesW(DownloadFolder().c_str()), INVALID_FILE_ATTRIBUTES) << "emptied and removed";
        o.entry = LogEntryWith(L"Find delete path:" + nested + L"\\*.* success");
    }
    void LinkInPlaceOfDownloadFolder(Outcome& o) {
        wchar_t full[MAX_PATH] = L"";
        // Resolves the ".." so that the link gets a plain absolute path as its target.
        GetFullPathNameW((AppFolder() + L"\\..\\user files").c_str(), MAX_PATH, full, nullptr);
        const std::wstring elsewhere = full;
        MakeFolder(elsewhere);
        updatertest::WriteBytes(elsewhere + L"\\letter.txt", "the user's own");
        const std::wstring folder = DownloadFolder();
        // Makes the parent only, by cutting the path at its last backslash. The last name has to
        // stay free, because the link takes it.
        MakeFolder(folder.substr(0, folder.rfind(L'\\')));
        ASSERT_TRUE(MakeDirectoryLink(folder, elsewhere));
        ASSERT_NO_FATAL_FAILURE(DownloadAndInstall(o));
        EXPECT_EQ(updatertest::ReadBytes(elsewhere + L"\\letter.txt"), "the user's own") << "the link was followed";
        // Wine cannot remove a Unix link through Win32; Windows removes it.
        o.entry = LogEntryWith(L"Removed the link " + folder);
        if (o.entry.empty()) o.entry = LogEntryWith(L"Delete link failed:" + folder);
        // Has to succeed both when the updater removed the link and when it could not, so no link
        // is left pointing at the user's folder.
        EXPECT_TRUE(RemoveDirectoryLink(folder));
    }
    void ReadOnlyUpdateLog(Outcome& o) {
        const std::wstring log = AppFolder() + L"\\Update.log";
        const std::string previous = "[1:1]2026-01-01 00:00:00  a previous run  Err:0\n\r\n";
        std::string utf16;
        // Builds UTF-16, low byte first, by putting a zero byte after each character: "E" becomes
        // 45 00. This is right for ASCII text, which is all the line holds.
        for (char c : previous) utf16 += {c, '\0'};
        updatertest::WriteBytes(log, utf16);
        ASSERT_TRUE(SetFileAttributesW(log.c_str(), FILE_ATTRIBUTE_READONLY));
        ASSERT_NO_FATAL_FAILURE(LeaveTheNewVersion(o));
        SetFileAttributesW(log.c_str(), FILE_ATTRIBUTE_NORMAL);
        // A read-only file is not deleted: the previous run's entries stay.
        // Windows then refuses to open it for writing and the entries are
        // dropped silently; Wine run as root appends them.
        const std::string now = updatertest::ReadBytes(log);
        // With a start position of 0, rfind looks at the very beginning only, so this asks whether
        // the file still starts with the old entries.
        EXPECT_EQ(now.rfind(utf16, 0), 0u) << "the previous run's log is kept";
        if (now == utf16) {
            o.entry = L"(none: a log that cannot be written drops its entries silently)";
        } else {
            o.entry = LogEntryWith(L"Run CloseVSU");
            o.state += " (appended after the previous run's entries)";
        }
    }
    void UpdateLogHeldByAReader(Outcome& o) {
        const std::wstring log = AppFolder() + L"\\Update.log";
        // The file has to exist before the reader opens it, because OPEN_EXISTING does not create
        // one.
        updatertest::WriteBytes(log, "");
        // A viewer that keeps the log open, sharing it for reading and writing.
        WinHandle reader(CreateFileW(log.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(reader);
        Notes({{"en-US", NotesXml("<p>notes</p>")}});
        Service(kNewerVersion);
        ASSERT_TRUE(Start());
        Shown version = WaitFor(Screen::NewVersion);
        ASSERT_TRUE(version) << WindowsText() << LogText();
        EXPECT_TRUE(Log().empty()) << "nothing can be written while the reader holds the log";
        // The updater opens the log without sharing, which fails as long as any other handle is
        // open. Letting go before the user leaves gives the last entries a file to go to, and the
        // row looks for one of those.
        reader.Reset();
        Click(version, ids::kVersionCancel);
        ASSERT_NO_FATAL_FAILURE(AnswerYes());
        ASSERT_NO_FATAL_FAILURE(MustEnd(o));
        o.state = "new version, left with Cancel and Yes once the reader let go";
        o.entry = LogEntryWith(L"Run CloseVSU");  // written after the reader let go
    }
    // The page is blocked before the start. The new version must be offered all the same, and the
    // user leaves it as in a run without a fault.
    void ReleaseNotePageCannotBeWritten(Outcome& o) {
        BlockReleaseNotePage();
        ASSERT_NO_FATAL_FAILURE(LeaveTheNewVersion(o));
        o.entry = LogEntryWith(L"Open tmp release note file error");
    }
    void ElevatorMissing(Outcome& o) {
        WithElevator(false);
        Shown d = ToReady();
        ASSERT_TRUE(d);
        Click(d, ids::kInstall);
        Shown box = WaitForMessageBox(L"Error");
        ASSERT_TRUE(box) << WindowsText();
        ASSERT_NO_FATAL_FAILURE(CloseMessageBox(box, IDOK));
        // The error box must change nothing behind it: the frame is still ready, so Cancel asks
        // its question and Yes ends the program as before.
        ASSERT_TRUE(ShowsReady(d)) << "the download frame stays";
        Click(d, ids::kReadyCancel);
        ASSERT_NO_FATAL_FAILURE(AnswerYes());
        ASSERT_NO_FATAL_FAILURE(MustEnd(o));
        o.state = "\"Execution file was not exist\", OK, then Cancel and Yes";
        // Windows error 2 means that the file was not found.
        o.entry = LogEntryWith(L"CreateProcessW of Elevator.exe failed, error 2");
    }
    void ElevatorFailsAtOnce(Outcome& o) {
        const std::wstring record = AppFolder() + L"\\installation.txt";
        // The arguments tell the recording program where to write and which code to end with; the
        // 3 comes back as "exit=3" in the installer's record.
        InstallerRuns(L"\"" + record + L"\" 3");
        ASSERT_NO_FATAL_FAILURE(DownloadAndInstall(o));
        // The updater does not wait for the installer, so the exit code may be recorded after the
        // updater has gone and has to be waited for.
        EXPECT_TRUE(WaitUntil([&] { return ElevatorRecord().find("exit=3") != std::string::npos; }))
            << ElevatorRecord();
        o.state += "; the installer failed on its own";
        o.entry = L"(none: the updater has ended when the installer fails; Elevator.record.txt: exit=3)";
    }
    void ElevatorStillRunning(Outcome& o) {
        const std::wstring record = AppFolder() + L"\\installation.txt", release = AppFolder() + L"\\release.txt";
        // The third argument names a file that does not exist yet. The recording program runs on
        // until the test writes it, so the installer outlasts the updater however slow the machine
        // is.
        InstallerRuns(L"\"" + record + L"\" 0 \"" + release + L"\"");
        ASSERT_NO_FATAL_FAILURE(DownloadAndInstall(o));
        EXPECT_TRUE(WaitUntil([&] { return !updatertest::ReadBytes(record).empty(); }));
        // Once the installation has left its own record, a missing "exit=" shows that the
        // installer is still running although the updater has already ended.
        EXPECT_TRUE(ElevatorRecord().find("exit=") == std::string::npos) << "the installer was to run on";
        updatertest::WriteBytes(release, "done");
        EXPECT_TRUE(WaitUntil([&] { return ElevatorRecord().find("exit=0") != std::string::npos; }))
            << ElevatorRecord();
        o.state += " while the installer ran on";
        o.entry = L"(none: the updater does not wait for the installer)";
    }
    void WizardAlreadyOpen(Outcome& o) {
        const std::wstring record = AppFolder() + L"\\wizard.txt";
        ASSERT_TRUE(StartWizard(record));
        // Passing false skips the wait for an installer's record, which must not appear here. The
        // state is set again below because InstallNow words it as "installer started".
        ASSERT_NO_FATAL_FAILURE(DownloadAndInstall(o, false));
        HWND wizard = FindWindowW(nullptr, L"Veltrana Orvane - InstallShield Wizard");
        EXPECT_TRUE(wizard && IsWindowVisible(wizard)) << "the wizard is brought forward";
        EXPECT_EQ(ElevatorRecord(), "") << "no second installer";
        o.state = "the wizard brought forward, the updater ended by itself";
        o.entry = L"(none: nothing failed)";
    }
    void MoreBytesThanAnnounced(Outcome& o) {
        using namespace updatertest;
        ASSERT_NO_FATAL_FAILURE(
            DownloadFails(o, kDownloadBegin + DownloadProgress(kPackageSize + 1000) + kDownloadEnd));
        // 1,048,576 + 1000 = 1,049,576 bytes. Too many bytes fail the download just as too few do,
        // so the counts have to match exactly.
        o.entry = LogEntryWith(L"Download ended with 1049576 of 1048576 bytes");
    }
    void FewerBytesThanAnnounced(Outcome& o) {
        using namespace updatertest;
        ASSERT_NO_FATAL_FAILURE(DownloadFails(o, kDownloadBegin + DownloadProgress(kPackageSize / 2) + kDownloadEnd));
        o.entry = LogEntryWith(L"Download ended with 524288 of 1048576 bytes");
    }
    void KilledDuringTheDownloadThenStartedAgain(Outcome& o) {
        using namespace updatertest;
        const std::wstring source = AppFolder() + L"\\..\\package.bin",
                           target = DownloadFolder() + L"\\OrvaneSetup.exe";
        std::string package(kPackageSize, '\0');
        // The bytes repeat every 256, and i / 4096 shifts them by one for each block: byte 0 is 0
        // and byte 4096 is 28,673 mod 256 = 1. The 256 blocks of the package all differ, so a
        // missing, doubled or misplaced block shows up in the comparison.
        for (size_t i = 0; i < package.size(); ++i) package[i] = static_cast<char>(i * 7 + i / 4096);
        WriteBytes(source, package);
        // Builds a script line that makes the service put real bytes into the download folder; a
        // progress line alone only reports a count.
        auto append = [&](uint64_t bytes) {
            return "Download\tAppendFile\t" + Utf8(source) + "\t" + Utf8(target) + "\t" + std::to_string(bytes) + "\n";
        };
        Notes({{"en-US", NotesXml("<p>notes</p>")}});
        Shown d = ToDownload(kDownloadBegin + append(kPackageSize / 2) + DownloadProgress(kPackageSize / 2) +
                             DownloadPause(120000));
        ASSERT_TRUE(d);
        ASSERT_TRUE(WaitUntil([&] { return d.BarPosition(ids::kDownloadBar) >= 50; })) << LogText();
        Kill();
        // Makes sure the fault has really happened: without half a package on disk, the second run
        // would have nothing to clean away.
        ASSERT_EQ(ReadBytes(target).size(), kPackageSize / 2) << "half a package left behind";

        d = ToDownload(kDownloadBegin + append(kPackageSize) + DownloadProgress(kPackageSize) + kDownloadEnd);
        ASSERT_TRUE(d);
        ASSERT_TRUE(ShowsReady(d)) << LogText();
        EXPECT_TRUE(JournalHas(L"file\tAppendFile\t" + target + L"\t1048576", true))
            << "the second run's download started from an empty folder";
        // If the first run's 524,288 bytes had stayed, appending the whole package would leave
        // 1,572,864 bytes, and the contents would differ.
        EXPECT_TRUE(ReadBytes(target) == package);
        ASSERT_NO_FATAL_FAILURE(InstallNow(d, o));
        o.state = "killed, started again: " + o.state;
        o.entry = LogEntryWith(L"Find delete path:" + DownloadFolder() + L"\\*.* success");
    }
    void SecondStartDuringTheDownload(Outcome& o) {
        using namespace updatertest;
        Notes({{"en-US", NotesXml("<p>notes</p>")}});
        // The download goes on once the second start has ended, however long that start takes.
        Shown d = ToDownload(kDownloadBegin + DownloadProgress(kPackageSize / 2) + DownloadHold("second start") +
                             DownloadProgress(kPackageSize) + kDownloadEnd);
        ASSERT_TRUE(d);
        ASSERT_TRUE(WaitUntil([&] { return d.BarPosition(ids::kDownloadBar) >= 50; })) << LogText();
        // The hold keeps the first program half-way meanwhile, so the second one surely starts
        // during a download. It must end with code 0 and leave the first one's frame up.
        EXPECT_EQ(StartSecond(), 0u) << "the second start ends by itself";
        EXPECT_TRUE(Find(Screen::Download)) << "the first one goes on";
        ReleaseHold(ServiceFolder(), "second start");
        ASSERT_TRUE(ShowsReady(d)) << LogText();
        ASSERT_NO_FATAL_FAILURE(InstallNow(d, o));
        o.entry = LogEntryWith(L"Still have VRUpdate Win");
    }

protected:
    // This overload hides the two-argument one of FaultRow inside this class, so the call has to
    // name the base; otherwise it would not find it.
    void MustEnd(Outcome& o) { FaultRow::MustEnd(o.toEnd); }
    Shown ToReady() {
        Notes({{"en-US", NotesXml("<p>notes</p>")}});
        Shown d = ToDownload(updatertest::kWholeDownload);
        // ASSERT macros cannot be used in a method that returns a value. A failure is added by
        // hand instead and an empty Shown returned, which the callers check with ASSERT_TRUE.
        if (d && !ShowsReady(d)) {
            ADD_FAILURE() << "not ready\n" << LogText();
            return {};
        }
        return d;
    }
    // Sets the state as its last step, so a row can add to it or replace it after the call. The
    // installer's record is waited for only after the updater has ended, since the installer may
    // write it later.
    void InstallNow(const Shown& d, Outcome& o, bool installerExpected = true) {
        Click(d, ids::kInstall);
        ASSERT_NO_FATAL_FAILURE(MustEnd(o));
        if (installerExpected) {
            EXPECT_TRUE(WaitUntil([&] { return ElevatorRecord().starts_with("cmdline="); })) << "no installer started";
        }
        o.state = "installer started, the updater ended by itself";
    }
    void DownloadAndInstall(Outcome& o, bool installerExpected = true) {
        Shown d = ToReady();
        ASSERT_TRUE(d);
        ASSERT_NO_FATAL_FAILURE(InstallNow(d, o, installerExpected));
    }
    // There is no Yes to give here: OK in the failed state ends the program without asking.
    void DownloadFails(Outcome& o, const std::string& script) {
        Notes({{"en-US", NotesXml("<p>notes</p>")}});
        Shown d = ToDownload(script);
        ASSERT_TRUE(d);
        ASSERT_TRUE(ShowsFailed(d)) << LogText();
        Click(d, ids::kOk);
        ASSERT_NO_FATAL_FAILURE(MustEnd(o));
        o.state = "\"Update failed.\", left with OK";
    }
    void LeaveTheNewVersion(Outcome& o) {
        Notes({{"en-US", NotesXml("<p>notes</p>")}});
        Service(kNewerVersion);
        ASSERT_TRUE(Start());
        Shown version = WaitFor(Screen::NewVersion);
        ASSERT_TRUE(version) << WindowsText() << LogText();
        Click(version, ids::kVersionCancel);
        ASSERT_NO_FATAL_FAILURE(AnswerYes());
        ASSERT_NO_FATAL_FAILURE(MustEnd(o));
        o.state = "new version, left with Cancel and Yes";
    }
    // What Elevator.exe runs as the installation: the recording program.
    void InstallerRuns(const std::wstring& arguments) {
        // The first line is the program to run and the second its arguments, each ended by a line
        // feed. It has to be written before Install Now is clicked.
        updatertest::WriteBytes(AppFolder() + L"\\Elevator.run.txt",
                                Utf8(updatertest::RecordingProgramPath()) + "\n" + Utf8(arguments) + "\n");
    }
    std::string ElevatorRecord() const { return updatertest::ReadBytes(AppFolder() + L"\\Elevator.record.txt"); }
    // Creates missing parent folders as well and needs a full path. The result is not checked; a
    // folder that already exists is fine.
    static void MakeFolder(const std::wstring& path) { SHCreateDirectoryExW(nullptr, path.c_str(), nullptr); }
    // The service is left as it was found: its last call gives the upgrade back.
    bool Unbound() const {
        // Looks at the very last call, so a run that gave the upgrade back and then called the
        // service again would not count. An empty journal counts as not unbound.
        const auto calls = Journal();
        return !calls.empty() && calls.back().starts_with(L"PlatformEnableUpgrade\t") && calls.back().ends_with(L"\t1");
    }
};

TEST_P(UpdateFaultTest, EndsWell) {
    const ULONGLONG started = GetTickCount64();
    Outcome outcome;
    (this->*GetParam().run)(outcome);
    // A fatal failure inside the row's method returns from that method only. Stopping here avoids
    // judging an outcome that was only partly filled in.
    if (HasFatalFailure()) return;
    EXPECT_EQ(ExitCode(), 0u);
    // Read from the service's journal and not from Update.log, because in the row with the
    // read-only log the entry about unbinding may never be written.
    EXPECT_TRUE(Unbound()) << "the service was not unbound";
    EXPECT_FALSE(outcome.entry.empty()) << "no Update.log entry names the fault\n" << LogText();
    PrintRow(GetParam().name, outcome.state, outcome.toEnd, Seconds(SecondsSince(started), "in all"), outcome.entry);
}

// The names give the tests' names here too: "Elevator.exe missing" becomes Elevator_exe_missing. A
// new fault needs a public method in the fixture and a line in this table.
INSTANTIATE_TEST_SUITE_P(
    Update, UpdateFaultTest,
    testing::Values(
        UpdateFault{"download folder missing", &UpdateFaultTest::MissingDownloadFolder},
        UpdateFault{"download folder holding a read-only file", &UpdateFaultTest::ReadOnlyFileInDownloadFolder},
        UpdateFault{"download folder holding a folder", &UpdateFaultTest::FolderInDownloadFolder},
        UpdateFault{"download folder replaced by a link", &UpdateFaultTest::LinkInPlaceOfDownloadFolder},
        UpdateFault{"Update.log read-only", &UpdateFaultTest::ReadOnlyUpdateLog},
        UpdateFault{"Update.log held open by a reader", &UpdateFaultTest::UpdateLogHeldByAReader},
        UpdateFault{"release-notes page cannot be written", &UpdateFaultTest::ReleaseNotePageCannotBeWritten},
        UpdateFault{"Elevator.exe missing", &UpdateFaultTest::ElevatorMissing},
        UpdateFault{"Elevator.exe exits at once with an error", &UpdateFaultTest::ElevatorFailsAtOnce},
        UpdateFault{"Elevator.exe still running long after", &UpdateFaultTest::ElevatorStillRunning},
        UpdateFault{"installer wizard already open", &UpdateFaultTest::WizardAlreadyOpen},
        UpdateFault{"download reports more bytes than announced", &UpdateFaultTest::MoreBytesThanAnnounced},
        UpdateFault{"download reports fewer bytes than announced", &UpdateFaultTest::FewerBytesThanAnnounced},
        UpdateFault{"updater killed during the download, then started again",
                    &UpdateFaultTest::KilledDuringTheDownloadThenStartedAgain},
        UpdateFault{"a second VRUpdate.exe started during the download",
                    &UpdateFaultTest::SecondStartDuringTheDownload}),
    RowName<UpdateFault>);

}  // namespace
}  // namespace apptest
