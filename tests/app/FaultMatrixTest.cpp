// The whole update under faults, one whole-program run per fault: the check
// finds 2.1.0.0, the release notes meet the fault, and the user leaves the
// new-version frame with Cancel and Yes. Every row must end well: no crash or
// hang, the program ends by itself within the stop grace and a few seconds
// with exit code 0, the service unbound, and Update.log naming what failed.
// Each row prints the fault, the state the user ended in, the time and the
// log line, for the table in the README.
#include <cstdio>
#include <set>
#include <string>

#include "DownloadScripts.h"
#include "UpdaterScenario.h"

namespace apptest {
namespace {

const std::string kNewerVersion =
    "Query\tQueryBegin\nQuery\tQueryProduct\tWin-Orvane\tOrvane\t2\t1048576\t2.1.0.0\tOrvane\nQuery\tQueryEnd\n";
constexpr DWORD kStopGrace = 10000;  // the workers' shipping stop grace

std::string Base64(const std::string& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) value |= static_cast<unsigned char>(bytes[i + 2]);
        out += digits[value >> 18 & 63];
        out += digits[value >> 12 & 63];
        out += i + 1 < bytes.size() ? digits[value >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? digits[value & 63] : '=';
    }
    return out;
}

// A row's test name: its fault's words.
template <class Row>
std::string RowName(const testing::TestParamInfo<Row>& info) {
    std::string name;
    for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

std::string WithDoctype() {
    std::string xml = NotesXml("<p>notes</p>");
    return xml.insert(xml.find("?>") + 2, "<!DOCTYPE project [<!ENTITY word \"notes\">]>");
}

struct NotesFault {
    const char* name;        // the fault, as the table names it
    std::string answer;      // how the server answers for the English notes
    const wchar_t* url;      // or: the notes' URL pattern (nobody answers there)
    const wchar_t* logLine;  // the part of an Update.log entry that names it
};

std::vector<NotesFault> NotesFaults() {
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
        {"notes that are not UTF-8", R"({"body_base64": ")" + Base64(NotesXml("<p>caf\xE9 cr\xE8me</p>")) + R"("})",
         nullptr, L"Reading the release notes as UTF-8 failed, error 1113"},
        {"notes with a document type declaration", R"({"body": )" + JsonString(WithDoctype()) + "}", nullptr,
         L"Reading the release notes (a document type declaration is refused) failed, error 13"},
    };
}

// What every row does: the user's Yes in the exit question, the log entry
// that names the fault, and the row printed.
class FaultRow : public UpdaterScenario {
protected:
    void AnswerYes() {
        Shown question = WaitFor(Screen::ExitQuestion);
        ASSERT_TRUE(question) << WindowsText() << LogText();
        Click(question, ids::kExitYes);
    }
    std::wstring LogEntryWith(const std::wstring& part) const {
        for (const auto& entry : Log())
            if (entry.find(part) != std::wstring::npos) return entry;
        return {};
    }
    static double SecondsSince(ULONGLONG start) { return (GetTickCount64() - start) / 1000.0; }
    // fault row | FAULT | STATE: ended in S s, exit CODE | TIME | LOG ENTRY
    void PrintRow(const char* fault, const std::string& state, double toEnd, const std::string& time,
                  const std::wstring& entry) const {
        std::printf("fault row | %s | %s: ended in %.1f s, exit %lu | %s | %s\n", fault, state.c_str(), toEnd,
                    ExitCode(), time.c_str(), Utf8(entry).c_str());
    }
    static std::string Seconds(double seconds, const char* what) {
        char text[64];
        std::snprintf(text, sizeof text, "%.1f s %s", seconds, what);
        return text;
    }
};

class FaultMatrixTest : public FaultRow, public testing::WithParamInterface<NotesFault> {};

TEST_P(FaultMatrixTest, NotesFaultEndsWell) {
    const NotesFault& fault = GetParam();
    Service(kNewerVersion);
    if (fault.url)
        NotesUrl(fault.url);
    else
        NotesAnswer(fault.answer);
    const ULONGLONG started = GetTickCount64();
    ASSERT_TRUE(Start());
    // Three attempts of at most ten seconds per step each, for the English notes.
    Shown version = WaitFor(Screen::NewVersion, 3 * 2 * 10000 + 30000);
    ASSERT_TRUE(version) << WindowsText() << LogText();
    const double toFrame = SecondsSince(started);
    EXPECT_EQ(updatertest::ReadBytes(ReleaseNotePage()), "") << "no notes on the page";

    Click(version, ids::kVersionCancel);
    ASSERT_NO_FATAL_FAILURE(AnswerYes());
    const ULONGLONG asked = GetTickCount64();
    ASSERT_TRUE(Ended(kStopGrace + 5000)) << WindowsText() << LogText();
    const double toEnd = SecondsSince(asked);
    EXPECT_EQ(ExitCode(), 0u);
    EXPECT_TRUE(LogHas(L"Run CloseVSU")) << "the service unbound\n" << LogText();
    const std::wstring named = LogEntryWith(fault.logLine);
    EXPECT_FALSE(named.empty()) << "no Update.log entry names the fault\n" << LogText();
    PrintRow(fault.name, "new version without notes, left with Cancel and Yes", toEnd, Seconds(toFrame, "to the frame"),
             named);
}

INSTANTIATE_TEST_SUITE_P(Notes, FaultMatrixTest, testing::ValuesIn(NotesFaults()), RowName<NotesFault>);

// The service, while the check runs: the user meets the check frame and
// leaves it with OK (no updates) or with Cancel and Yes (still checking).
enum class Leave { Ok, CancelYes };
enum class Library { Copies, Missing, LacksAnExport };

struct ServiceFault {
    const char* name;
    std::string scenario;  // the doubles' scenario.txt
    Library library;
    Leave leave;
    const wchar_t* logLine;
};

std::vector<ServiceFault> ServiceFaults() {
    const std::string begin = "Query\tQueryBegin\n", never = "Query\tSleep\t120000\n";
    return {
        {"service library missing", "", Library::Missing, Leave::Ok, L"InitVSU bLoadAPI:0"},
        {"service library lacks an export", "", Library::LacksAnExport, Leave::Ok, L"bLoadClient:0"},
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

TEST_P(ServiceFaultTest, ServiceFaultEndsWell) {
    const ServiceFault& fault = GetParam();
    Service(fault.scenario);
    if (fault.library == Library::Missing) m_machine.installPath = AppFolder() + L"\\no service here";
    if (fault.library == Library::LacksAnExport)
        m_machine.installPath = updatertest::DoubleFolder(L"vsu-no-VSUIsUpgradeEnabled");
    const ULONGLONG started = GetTickCount64();
    ASSERT_TRUE(Start());
    Shown check = WaitFor(Screen::Check);
    ASSERT_TRUE(check) << WindowsText() << LogText();
    std::string state;
    if (fault.leave == Leave::Ok) {
        ASSERT_TRUE(WaitUntil([&] {
            return check.Text(ids::kCheckText) == TextsOfThisUi().noUpdates &&
                   check.Text(ids::kCheckButton) == TextsOfThisUi().ok;
        })) << WindowsText()
            << LogText();
        state = "no updates, left with OK";
        Click(check, ids::kCheckButton);
    } else {
        ASSERT_TRUE(WaitForJournal(L"cb\tQueryBegin")) << LogText();
        state = "still checking, left with Cancel and Yes";
        Click(check, ids::kCheckButton);
        ASSERT_NO_FATAL_FAILURE(AnswerYes());
    }
    const ULONGLONG asked = GetTickCount64();
    std::set<Screen> seen;
    ASSERT_TRUE(EndsSeeing(seen, kStopGrace + 5000)) << WindowsText() << LogText();
    const double toEnd = SecondsSince(asked);
    EXPECT_EQ(seen.count(Screen::NewVersion), 0u);
    EXPECT_EQ(ExitCode(), 0u);
    const std::wstring named = LogEntryWith(fault.logLine);
    EXPECT_FALSE(named.empty()) << "no Update.log entry names the fault\n" << LogText();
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
    Service(updatertest::kOfferQuery + fault.script);
    const ULONGLONG started = GetTickCount64();
    ASSERT_TRUE(Start());
    Shown version = WaitFor(Screen::NewVersion);
    ASSERT_TRUE(version) << WindowsText() << LogText();
    ASSERT_TRUE(WaitUntil([&] { return version.Visible(ids::kUpdateNow); }, 5000));
    Click(version, ids::kUpdateNow);
    Shown download = WaitFor(Screen::Download);
    ASSERT_TRUE(download) << WindowsText() << LogText();
    ASSERT_TRUE(WaitUntil([&] { return download.BarPosition(ids::kDownloadBar) >= 50; })) << LogText();
    const std::string state = "still downloading, left with Cancel and Yes";
    Click(download, ids::kDownloadCancel);
    ASSERT_NO_FATAL_FAILURE(AnswerYes());
    const ULONGLONG asked = GetTickCount64();
    std::set<Screen> seen;
    ASSERT_TRUE(EndsSeeing(seen, kStopGrace + 5000)) << WindowsText() << LogText();
    const double toEnd = SecondsSince(asked);
    EXPECT_EQ(ExitCode(), 0u);
    EXPECT_TRUE(LogHas(L"Run CloseVSU")) << "the service unbound\n" << LogText();
    EXPECT_EQ(updatertest::ReadBytes(AppFolder() + L"\\Elevator.record.txt"), "") << "no installer started";
    EXPECT_TRUE(LogHas(fault.logLine)) << "no Update.log entry names the fault\n" << LogText();
    PrintRow(fault.name, state, toEnd, Seconds(SecondsSince(started), "in all"), fault.logLine);
}

INSTANTIATE_TEST_SUITE_P(Service, DownloadFaultTest, testing::ValuesIn(DownloadFaults()), RowName<DownloadFault>);

}  // namespace
}  // namespace apptest
