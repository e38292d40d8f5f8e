// The package head under faults, one whole-program run of the real head per
// fault, on a package laid out like the shipped one (installer, response
// file, run.bat, version check). Every row must end well: no crash or hang
// (no debugger started), the head ends by itself with exit code 0, no process
// of ours is left, nothing is written outside the extraction folder and the
// log, none of the user's files is touched, and unpack.log has an entry that
// names the fault. Each row prints the fault, the state the user ended in,
// the time and that entry, for the README's table.
#include <windows.h>
// tlhelp32.h needs windows.h first.
#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "PackageBuilder.h"
#include "UnpackTestSupport.h"
#include "WinHandle.h"

using namespace unpacktest;

namespace {

constexpr DWORD kHeadEnds = 60000;  // a head that takes longer hangs
constexpr size_t kInstaller = 1024 * 1024;
constexpr size_t kBigInstaller = 64 * 1024 * 1024;  // long enough to be killed half-way
constexpr size_t kVersionCheck = 48 * 1024;
constexpr uint32_t kCertificateTable = 4096;
const char kResponseFile[] = "[InstallShield Silent]\r\nVersion=v7.00\r\nFile=Response File\r\n";

// Installs when the installer is there whole; says what it found.
const char kRunBat[] =
    "@echo off\r\n"
    "if not exist setup.exe (echo setup.exe missing& exit /b 2)\r\n"
    "for %%f in (setup.exe) do echo setup.exe %%~zf bytes\r\n"
    "exit /b 0\r\n";

// Compressed installers look like noise; deterministic, so every run cuts the same bytes.
std::string Noise(size_t size, uint64_t seed) {
    std::string bytes(size, '\0');
    uint64_t x = 0x9E3779B97F4A7C15ull ^ (seed * 0xBF58476D1CE4E5B9ull);
    for (size_t i = 0; i < size; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(bytes.data() + i, &x, std::min<size_t>(8, size - i));
    }
    return bytes;
}

std::vector<PackedFile> ShippedLike(size_t installer, const std::string& runBat = kRunBat) {
    return {{"setup.exe", Noise(installer, 1)},
            {"setup.iss", kResponseFile},
            {"run.bat", runBat},
            {"vercheck.exe", Noise(kVersionCheck, 2)}};
}

// Where each piece of a package from ShippedLike lies.
struct Layout {
    uint64_t head = 0, total = 0;
    std::vector<uint64_t> data;  // offset of each record's data
    std::vector<uint64_t> size;
    uint64_t trailer = 0;
};

Layout LayoutOf(const std::vector<PackedFile>& files, uint64_t head, uint64_t total) {
    Layout layout{head, total, {}, {}, total - packtest::kHeaderSize};
    uint64_t at = head;
    for (const auto& file : files) {
        layout.data.push_back(at + packtest::kHeaderSize);
        layout.size.push_back(file.content.size());
        at += packtest::kHeaderSize + file.content.size();
    }
    return layout;
}

// A certificate table after the trailer, as signing leaves it; the loader and
// the head read only the security directory's entry.
void AppendCertificateTable(std::string& bytes) {
    int32_t pe = 0;
    uint16_t magic = 0;
    std::memcpy(&pe, bytes.data() + 60, 4);
    std::memcpy(&magic, bytes.data() + pe + 24, 2);
    const uint64_t sizeAt = pe + packtest::SecuritySizeAt(magic);
    PatchValue<uint32_t>(bytes, sizeAt - 4, static_cast<uint32_t>(bytes.size()));
    PatchValue<uint32_t>(bytes, sizeAt, kCertificateTable);
    std::string table = Noise(kCertificateTable, 3);
    PatchValue<uint32_t>(table, 0, kCertificateTable);
    PatchValue<uint16_t>(table, 4, 0x0200);  // WIN_CERT_REVISION_2_0
    PatchValue<uint16_t>(table, 6, 0x0002);  // PKCS#7
    bytes += table;
}

std::string Format(const char* format, double value) {
    char text[128];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

double SecondsSince(ULONGLONG start) { return (GetTickCount64() - start) / 1000.0; }

template <typename Condition>
bool WaitUntil(Condition condition, DWORD milliseconds, DWORD step = 20) {
    const ULONGLONG end = GetTickCount64() + milliseconds;
    while (!condition()) {
        if (GetTickCount64() > end) return false;
        Sleep(step);
    }
    return true;
}

uint64_t SizeOf(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Every file and folder below a place, with size and time of the last write.
using Tree = std::map<std::wstring, std::wstring>;
void AddTree(Tree& tree, const std::wstring& folder, const std::set<std::wstring>& except, bool recurse = true) {
    WIN32_FIND_DATAW entry;
    FindHandle find(FindFirstFileW((folder + L"\\*").c_str(), &entry));
    if (!find) return;
    do {
        const std::wstring name = entry.cFileName, path = folder + L"\\" + name;
        if (name == L"." || name == L".." || except.count(path)) continue;
        const bool isFolder = entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        // A folder's own time changes with its entries, which are listed themselves.
        tree[path] = (isFolder || !recurse)
                         ? L""
                         : std::to_wstring((uint64_t(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow) + L" " +
                               std::to_wstring((uint64_t(entry.ftLastWriteTime.dwHighDateTime) << 32) |
                                               entry.ftLastWriteTime.dwLowDateTime);
        if (recurse && isFolder && !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            AddTree(tree, path, except);
    } while (FindNextFileW(find.Get(), &entry));
}

std::string Differences(const Tree& before, const Tree& after) {
    std::string out;
    for (const auto& [path, what] : before) {
        auto it = after.find(path);
        if (it == after.end())
            out += std::string("  gone: ") + Utf8(path) + "\n";
        else if (it->second != what)
            out += std::string("  changed: ") + Utf8(path) + "\n";
    }
    for (const auto& [path, what] : after)
        if (!before.count(path)) out += std::string("  new: ") + Utf8(path) + "\n";
    return out;
}

struct Process {
    WinHandle handle;
    DWORD pid = 0;
    DWORD startError = 0;  // when the system refused to start it
    ULONGLONG started = 0;
};

// The processes still running in a job (the heads, run.bat's interpreter,
// what it started, a crash debugger), by name.
std::string RunningIn(HANDLE job) {
    struct {
        JOBOBJECT_BASIC_PROCESS_ID_LIST list;
        ULONG_PTR more[63];
    } ids{};
    ids.list.NumberOfAssignedProcesses = 64;
    if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, &ids, sizeof ids, nullptr))
        return std::string(" (the job cannot be read, error ") + std::to_string(GetLastError()) + ")";
    std::map<DWORD, std::wstring> names;
    WinHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry))
        names[entry.th32ProcessID] = entry.szExeFile;
    std::string out;
    for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList; ++i) {
        const DWORD pid = static_cast<DWORD>(ids.list.ProcessIdList[i]);
        out += std::string(" ") + Utf8(names[pid]) + " (" + std::to_string(pid) + ")";
    }
    return out;
}

struct BoxSearch {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK FindBox(HWND window, LPARAM lParam) {
    auto& search = *reinterpret_cast<BoxSearch*>(lParam);
    DWORD owner = 0;
    wchar_t name[16] = L"";
    GetWindowThreadProcessId(window, &owner);
    GetClassNameW(window, name, 16);
    if (owner != search.pid || wcscmp(name, L"#32770") || !IsWindowVisible(window)) return TRUE;
    search.found = window;
    return FALSE;
}

// The message box a process shows, if any.
HWND MessageBoxOf(DWORD pid) {
    BoxSearch search{pid, nullptr};
    EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring SmallDrive() {
    return Utf16(std::getenv("VR_TEST_SMALL_DRIVE") ? std::getenv("VR_TEST_SMALL_DRIVE") : "");
}

// What a row did and where the user ended.
struct Outcome {
    std::string state;    // where the user ended
    double toEnd = 0;     // from the user's last step to the end of the head
    std::string exit;     // the head's exit code as printed
    std::string time;     // the row's own figure
    std::wstring logged;  // the unpack.log message that names the fault, as printed
};

class HeadFaultRow;
using Act = void (*)(HeadFaultRow& row, Outcome& outcome);

// Where a download was cut short.
enum class Cut {
    None,
    InsideHeadImage,
    AtEndOfHeadImage,
    InsideInstaller,
    InsideLastRecord,
    InsideTrailer,
    InsideCertificateTable
};
// The temporary folder the environment names: one of the row's own, one that
// does not exist, or one on a small drive.
enum class Temp { Own, Missing, SmallDrive };

struct HeadFault {
    const char* name;  // the fault, as the table names it
    Act act;           // what happens to the head
    Cut cut;           // for a package cut short
    Temp temp;
    // Part of the unpack.log message that names it, or alternatives split by
    // '|'; nullptr where the head writes nothing.
    const wchar_t* logs;
};

class HeadFaultRow : public testing::TestWithParam<HeadFault> {
public:
    void SetUp() override {
        // Wine starts its desktop process (explorer.exe) for the first program
        // that needs it: started from here, it is not taken for the head's.
        GetDesktopWindow();
        ResetHeadState();
        std::string name = "fault-";
        for (const char* c = GetParam().name; *c && name.size() < 40; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '-';
        m_ws = Workspace(Utf16(name));
        m_temp = m_ws + L"\\temp";
        m_download = m_ws + L"\\download";
        CreateDirectoryW(m_temp.c_str(), nullptr);
        CreateDirectoryW(m_download.c_str(), nullptr);
        // The user's own files, in the places the head comes near.
        WriteFile(m_temp + L"\\letter.txt", "the user's letter");
        WriteFile(m_download + L"\\readme.txt", "the user's notes on the download");
        if (GetParam().temp == Temp::Missing) m_tempFolder = m_ws + L"\\no such folder";
        if (GetParam().temp == Temp::SmallDrive) {
            const std::wstring drive = SmallDrive();
            if (drive.empty()) {
                const char* why = std::getenv("VR_TEST_SMALL_DRIVE_SKIP");
                // Among the rows, where the test command shows them.
                std::printf("fault row | %s | skipped: %s\n", GetParam().name, why ? why : "no small drive");
                std::fflush(stdout);
                GTEST_SKIP() << (why ? why : "no small drive");
            }
            m_onDrive = drive + L"\\keep.txt";
            WriteFile(m_onDrive, "the user's file on the small drive");
            m_tempFolder = drive + L"\\temp";
            RemoveTree(m_tempFolder);
            CreateDirectoryW(m_tempFolder.c_str(), nullptr);
        }
    }

    void TearDown() override {
        // A row that failed may leave a head or its programs behind: none may
        // reach the next row.
        TerminateJobObject(m_job.Get(), 1);
        WaitUntil([&] { return RunningIn(m_job.Get()).empty(); }, 10000);
        if (!m_onDrive.empty()) {
            DeleteFileW(m_onDrive.c_str());
            RemoveTree(m_tempFolder);
        }
        RemoveTree(m_ws);
    }

    // The places checked for writes, taken before the head runs: the
    // temporary folder but the extraction folder in it, the Windows
    // directory's Temp but the log and the batch output, the download
    // folder but the package, the top level of the system drive, and the
    // small drive.
    Tree Places() const {
        Tree tree;
        AddTree(tree, m_temp, {m_temp + L"\\unpack"});
        if (TempFolder() != m_temp) AddTree(tree, TempFolder(), {TempFolder() + L"\\unpack"});
        AddTree(tree, WindowsTemp(), {LogPath(), LogPath() + L".txt"});
        AddTree(tree, m_download, {m_download + L"\\OrvaneSetup.exe"});
        AddTree(tree, L"C:", {}, false);
        if (!m_onDrive.empty()) AddTree(tree, SmallDrive(), {TempFolder()});
        return tree;
    }

    static std::wstring WindowsTemp() {
        const std::wstring log = LogPath();
        return log.substr(0, log.rfind(L'\\'));
    }
    std::wstring TempFolder() const { return m_tempFolder.empty() ? m_temp : m_tempFolder; }
    std::wstring Extraction() const { return TempFolder() + L"\\unpack\\"; }

    // The package as it reached the user, in the download folder.
    std::wstring Download(const std::string& bytes) {
        const std::wstring path = m_download + L"\\OrvaneSetup.exe";
        WriteFile(path, bytes);
        return path;
    }
    std::string Build(const std::vector<PackedFile>& files) {
        const std::wstring staging = m_ws + L"\\build";
        CreateDirectoryW(staging.c_str(), nullptr);
        const std::string bytes = ReadFile(BuildPackage(staging, files));
        RemoveTree(staging);
        return bytes;
    }

    // Started as the user or the installer launcher starts it, with the
    // temporary folder this row chose.
    Process Start(const std::wstring& package) {
        std::wstring environment;
        const std::unique_ptr<wchar_t, decltype(&FreeEnvironmentStringsW)> inherited(GetEnvironmentStringsW(),
                                                                                     FreeEnvironmentStringsW);
        for (const wchar_t* e = inherited.get(); *e; e += wcslen(e) + 1)
            if (_wcsnicmp(e, L"TMP=", 4) && _wcsnicmp(e, L"TEMP=", 5)) environment += std::wstring(e) + L'\0';
        environment += L"TMP=" + TempFolder() + L'\0' + L"TEMP=" + TempFolder() + L'\0' + L'\0';
        std::wstring commandLine = L"\"" + package + L"\"";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        Process process;
        process.started = GetTickCount64();
        // In the row's job from its first instruction on, and with it all it starts.
        if (!CreateProcessW(package.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                            CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED, environment.data(), m_ws.c_str(), &si,
                            &pi)) {
            process.startError = GetLastError();
            return process;
        }
        EXPECT_TRUE(AssignProcessToJobObject(m_job.Get(), pi.hProcess)) << "error " << GetLastError();
        ResumeThread(pi.hThread);
        CloseHandle(pi.hThread);
        process.handle.Reset(pi.hProcess);
        process.pid = pi.dwProcessId;
        return process;
    }

    // Waits for the head to end by itself; a head that does not, hangs.
    static testing::AssertionResult Ends(const Process& process, DWORD milliseconds = kHeadEnds) {
        if (process.handle && WaitForSingleObject(process.handle.Get(), milliseconds) == WAIT_OBJECT_0)
            return testing::AssertionSuccess();
        return testing::AssertionFailure()
               << (MessageBoxOf(process.pid) ? "it shows a message box (another head?)" : "it has not ended");
    }
    static DWORD ExitCode(const Process& process) {
        DWORD code = 0xFFFFFFFF;
        GetExitCodeProcess(process.handle.Get(), &code);
        return code;
    }
    // An ended head's run in the row: its time from the start and its code.
    static void NoteEnd(const Process& head, Outcome& outcome) {
        outcome.toEnd = SecondsSince(head.started);
        outcome.exit = std::to_string(ExitCode(head));
        outcome.time = Format("(%.1f s in all)", outcome.toEnd);
    }

    static std::wstring LogEntryWith(const std::wstring& part) {
        for (const auto& message : Messages())
            if (message.find(part) != std::wstring::npos) return message;
        return {};
    }

    std::wstring m_ws, m_temp, m_download;
    std::wstring m_tempFolder;  // when not m_temp
    std::wstring m_onDrive;     // the user's file on the small drive
    // The heads and all they start; should this program be ended from
    // outside, they end with it.
    WinHandle m_job{[] {
        HANDLE job = CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        return job;
    }()};
};

// The head's last lines for a run that went to the end.
void ExpectInstalled(HeadFaultRow& row, const std::string& batchOutput, int code) {
    EXPECT_EQ(ReadFile(LogPath() + L".txt"), batchOutput);
    EXPECT_EQ(Messages().back(), L"[CUnPackFileApp::InitInstance] execute done code:" + std::to_wstring(code));
    EXPECT_FALSE(Exists(row.Extraction())) << "the extracted files deleted, the folder removed";
}

std::string InstalledOutput(size_t installer) {
    return std::string("setup.exe ") + std::to_string(installer) + " bytes\r\n";
}

// Killed in the middle of writing the installer, then run again.
void KilledHalfWay(HeadFaultRow& row, Outcome& outcome) {
    const std::wstring package = row.Download(row.Build(ShippedLike(kBigInstaller)));
    const std::wstring installer = row.Extraction() + L"setup.exe";
    Process first = row.Start(package);
    ASSERT_TRUE(first.handle) << StartError(first.startError);
    // Some way into the installer, with most of it still to come.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return SizeOf(installer) >= kBigInstaller / 8 ||
                   WaitForSingleObject(first.handle.Get(), 0) == WAIT_OBJECT_0;
        },
        kHeadEnds, 1))
        << "the extraction never got going";
    ASSERT_TRUE(TerminateProcess(first.handle.Get(), 1));
    ASSERT_EQ(WaitForSingleObject(first.handle.Get(), 10000), WAIT_OBJECT_0);
    const double killedAfter = SecondsSince(first.started);
    const uint64_t written = SizeOf(installer);
    ASSERT_LT(written, kBigInstaller) << "the extraction was over before the kill";
    const auto killedRun = Messages();
    ASSERT_FALSE(killedRun.empty());
    EXPECT_EQ(killedRun.back(), L"[CUnPack::UnPackFiles] UnPack file name:" + installer) << "it died writing it";
    outcome.logged = killedRun.back();

    Process again = row.Start(package);
    ASSERT_TRUE(again.handle) << StartError(again.startError);
    ASSERT_TRUE(row.Ends(again)) << "the second run hangs";
    HeadFaultRow::NoteEnd(again, outcome);
    ExpectInstalled(row, InstalledOutput(kBigInstaller), 0);
    outcome.state = std::string("killed with ") + std::to_string(written / (1024 * 1024)) + " of " +
                    std::to_string(kBigInstaller / (1024 * 1024)) +
                    " MB of the installer written; run again: installed, the left-over folder removed";
    outcome.time = Format("killed %.1f s after the start", killedAfter);
}

// A second package started while the first one's run.bat is still running.
void TwoHeadsAtOnce(HeadFaultRow& row, Outcome& outcome) {
    const std::wstring record = row.m_ws + L"\\installing.txt", release = row.m_ws + L"\\release.txt";
    const std::string waitingBat = std::string("@echo off\r\n\"") + Utf8(RecorderPath()) + "\" \"" + Utf8(record) +
                                   "\" 0 \"" + Utf8(release) + "\"\r\n" +
                                   std::string(kRunBat).substr(strlen("@echo off\r\n"));
    const std::wstring package = row.Download(row.Build(ShippedLike(kInstaller, waitingBat)));
    Process first = row.Start(package);
    ASSERT_TRUE(first.handle) << StartError(first.startError);
    ASSERT_TRUE(WaitUntil([&] { return Exists(record); }, kHeadEnds)) << "the first head's run.bat never ran";

    const std::string logBefore = ReadSharedFile(LogPath());
    Tree folderBefore;
    AddTree(folderBefore, row.Extraction().substr(0, row.Extraction().size() - 1), {});
    Process second = row.Start(package);
    ASSERT_TRUE(second.handle) << StartError(second.startError);
    HWND box = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (box = MessageBoxOf(second.pid)) != nullptr; }, kHeadEnds)) << "no message box";
    wchar_t caption[64] = L"";
    GetWindowTextW(box, caption, 64);
    EXPECT_STREQ(caption, L"Veltrana\u00AE Orvane");
    const double boxAfter = SecondsSince(second.started);
    wchar_t text[512] = L"";
    GetDlgItemTextW(box, 0xFFFF, text, 512);
    EXPECT_STREQ(text,
                 L"Another installation is in progress. You must complete that installation before starting this one.");
    const ULONGLONG ok = GetTickCount64();
    SendMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    ASSERT_TRUE(row.Ends(second)) << "the second head hangs";
    outcome.toEnd = SecondsSince(ok);
    outcome.exit = std::to_string(HeadFaultRow::ExitCode(second));
    EXPECT_EQ(ReadSharedFile(LogPath()), logBefore) << "the second head logged";
    Tree folderAfter;
    AddTree(folderAfter, row.Extraction().substr(0, row.Extraction().size() - 1), {});
    EXPECT_EQ(Differences(folderBefore, folderAfter), "") << "the second head touched the extraction folder";

    WriteFile(release, "go");
    ASSERT_TRUE(row.Ends(first)) << "the first head hangs";
    EXPECT_EQ(HeadFaultRow::ExitCode(first), 0u);
    ExpectInstalled(row, InstalledOutput(kInstaller), 0);
    outcome.state = "second: the message box, OK; the first installed";
    outcome.time = Format("the box after %.1f s", boxAfter);
    outcome.logged = L"(none from the second head, as it must be)";
}

// The package as a download cut short leaves it.
void CutShort(HeadFaultRow& row, Outcome& outcome) {
    const Cut cut = row.GetParam().cut;
    const auto files = ShippedLike(kInstaller);
    std::string bytes = row.Build(files);
    const Layout layout = LayoutOf(files, ReadFile(HeadPath()).size(), bytes.size());
    if (cut == Cut::InsideCertificateTable) AppendCertificateTable(bytes);
    const std::map<Cut, uint64_t> at = {
        {Cut::InsideHeadImage, layout.head / 2},
        {Cut::AtEndOfHeadImage, layout.head},
        {Cut::InsideInstaller, layout.data[0] + layout.size[0] / 2},
        {Cut::InsideLastRecord, layout.data.back() + layout.size.back() / 2},
        {Cut::InsideTrailer, layout.trailer + 100},
        {Cut::InsideCertificateTable, layout.total + kCertificateTable / 2},
    };
    bytes.resize(at.at(cut));
    const std::wstring package = row.Download(bytes);

    Process head = row.Start(package);
    if (!head.handle) {
        // Windows refuses such an image as well: the head never runs.
        outcome.state =
            std::string("not started, the system refuses the image (error ") + std::to_string(head.startError) + ")";
        outcome.exit = "none";
        outcome.time = Format("(%.1f s in all)", SecondsSince(head.started));
        EXPECT_EQ(head.startError, static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
        EXPECT_FALSE(Exists(LogPath())) << "nothing logged";
        outcome.logged = L"(none: the head did not run)";
        return;
    }
    ASSERT_TRUE(row.Ends(head)) << "the head hangs";
    HeadFaultRow::NoteEnd(head, outcome);
    const auto messages = Messages();
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::wstring& m) { return m.find(L"UnPack count:") != std::wstring::npos; }),
              0)
        << "nothing extracted from a package without its trailer";
    const std::wstring done = L"[CUnPackFileApp::InitInstance] execute done code:";
    ASSERT_EQ(messages.back().rfind(done, 0), 0u) << Utf8(messages.back());
    EXPECT_FALSE(Exists(row.Extraction())) << "nothing half-extracted left behind";
    outcome.state =
        std::string("nothing extracted, run.bat not found (code ") + Utf8(messages.back().substr(done.size())) + ")";
}

// The extraction folder on a drive that fills up while the installer is written.
void DriveFillsUp(HeadFaultRow& row, Outcome& outcome) {
    const std::wstring root = SmallDrive() + L"\\";
    ULARGE_INTEGER freeBefore{}, freeAfter{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(root.c_str(), &freeBefore, nullptr, nullptr));
    ASSERT_LT(freeBefore.QuadPart, 3 * kInstaller) << "the installer is meant not to fit";
    const std::wstring package = row.Download(row.Build(ShippedLike(3 * kInstaller)));
    Process head = row.Start(package);
    ASSERT_TRUE(head.handle) << StartError(head.startError);
    ASSERT_TRUE(row.Ends(head)) << "the head hangs";
    HeadFaultRow::NoteEnd(head, outcome);
    outcome.logged = row.LogEntryWith(L"The disk is full while accessing " + row.Extraction() + L"setup.exe.");
    for (const char* name : {"setup.iss", "run.bat", "vercheck.exe"})
        EXPECT_NE(row.LogEntryWith(L"File:" + row.Extraction() + Utf16(name)), L"") << name << " still extracted";
    EXPECT_EQ(row.LogEntryWith(L"File:" + row.Extraction() + L"setup.exe"), L"") << "not counted";
    ExpectInstalled(row, "setup.exe missing\r\n", 2);
    ASSERT_TRUE(GetDiskFreeSpaceExW(root.c_str(), &freeAfter, nullptr, nullptr));
    EXPECT_EQ(freeAfter.QuadPart, freeBefore.QuadPart) << "the space given back";
    EXPECT_EQ(ReadFile(row.m_onDrive), "the user's file on the small drive");
    outcome.state = "not installed: the installer did not fit, run.bat ran without it (code 2)";
}

// run.bat ends with the code the system also uses for "still running".
void EndsWithStillActive(HeadFaultRow& row, Outcome& outcome) {
    const std::string bat = std::string(kRunBat).replace(std::string(kRunBat).rfind("exit /b 0"), 9, "exit /b 259");
    const std::wstring package = row.Download(row.Build(ShippedLike(kInstaller, bat)));
    Process head = row.Start(package);
    ASSERT_TRUE(head.handle) << StartError(head.startError);
    ASSERT_TRUE(row.Ends(head)) << "the head waits for ever";
    HeadFaultRow::NoteEnd(head, outcome);
    ExpectInstalled(row, InstalledOutput(kInstaller), 259);
    outcome.state = "installed, run.bat's code 259 taken as its end";
    outcome.logged = Messages().back();
}

// run.bat that installs and lists the folder it runs from.
const char kListingBat[] =
    "@echo off\r\n"
    "if not exist setup.exe (echo setup.exe missing& exit /b 2)\r\n"
    "dir /b /a /on\r\n"
    "exit /b 0\r\n";
const char kListingOutput[] = "run.bat\r\nsetup.exe\r\nsetup.iss\r\nvercheck.exe\r\n";

// What another process left in "unpack\" before the head ran: it stays
// there, held as it was, and the package runs from a folder of its own
// beside it that holds exactly what was extracted.
struct Planted {
    const wchar_t* name;  // in the left-over folder
    bool folder;          // a subfolder, else a file held open without sharing
};
void RunsBesideWhatWasPlanted(HeadFaultRow& row, Outcome& outcome, const Planted& planted) {
    const std::wstring leftOver = row.Extraction(), path = leftOver + planted.name;
    CreateDirectoryW(leftOver.c_str(), nullptr);
    WinHandle held;
    if (planted.folder) {
        ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
        WriteFile(path + L"\\inner.txt", "planted");
    } else {
        WriteFile(path, "planted");
        held.Reset(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held) << "error " << GetLastError();
    }
    const std::wstring package = row.Download(row.Build(ShippedLike(kInstaller, kListingBat)));
    Process head = row.Start(package);
    ASSERT_TRUE(head.handle) << StartError(head.startError);
    ASSERT_TRUE(row.Ends(head)) << "the head hangs";
    HeadFaultRow::NoteEnd(head, outcome);
    outcome.logged = row.LogEntryWith(L"could not be removed completely: extracting into ");
    const std::wstring into = L"[CUnPack::GetFolder] " + leftOver.substr(0, leftOver.size() - 1) +
                              L" could not be removed completely: extracting into " +
                              leftOver.substr(0, leftOver.size() - 1) + L"-";
    ASSERT_EQ(outcome.logged.rfind(into, 0), 0u) << Utf8(outcome.logged);
    // "-" and eight hex digits, then the backslash.
    const std::wstring fresh = outcome.logged.substr(outcome.logged.size() - (leftOver.size() + 9));
    EXPECT_EQ(fresh.size(), leftOver.size() + 9);
    EXPECT_EQ(fresh.back(), L'\\');
    EXPECT_NE(row.LogEntryWith(L"File:" + fresh + L"setup.exe"), L"");
    EXPECT_EQ(ReadFile(LogPath() + L".txt"), kListingOutput) << "only the package's own files beside run.bat";
    EXPECT_EQ(Messages().back(), L"[CUnPackFileApp::InitInstance] execute done code:0");
    EXPECT_FALSE(Exists(fresh)) << "its own folder removed";
    held.Reset();
    EXPECT_EQ(ReadFile(planted.folder ? path + L"\\inner.txt" : path), "planted") << "left as it was";
    outcome.state = "installed from a folder of its own; what was planted left as it was";
}
void PlantedLibraryHeldOpen(HeadFaultRow& row, Outcome& outcome) {
    RunsBesideWhatWasPlanted(row, outcome, {L"version.dll", false});
}
void PlantedSubfolder(HeadFaultRow& row, Outcome& outcome) { RunsBesideWhatWasPlanted(row, outcome, {L"sub", true}); }
void PlantedRunBatHeldOpen(HeadFaultRow& row, Outcome& outcome) {
    RunsBesideWhatWasPlanted(row, outcome, {L"run.bat", false});
}

// The log or the batch output, in the Windows directory's Temp folder where
// any user may create files, made first as a hard link to a file elsewhere.
void LogNameIsALink(HeadFaultRow& row, Outcome& outcome, const std::wstring& name) {
    const std::wstring outside = row.m_ws + L"\\outside.txt";
    const std::string kept = "a file of someone else's, which the head must not write";
    WriteFile(outside, kept);
    ASSERT_TRUE(CreateHardLinkW(name.c_str(), outside.c_str(), nullptr)) << "error " << GetLastError();
    const std::wstring package = row.Download(row.Build(ShippedLike(kInstaller)));
    Process head = row.Start(package);
    ASSERT_TRUE(head.handle) << StartError(head.startError);
    ASSERT_TRUE(row.Ends(head)) << "the head hangs";
    HeadFaultRow::NoteEnd(head, outcome);
    EXPECT_EQ(ReadFile(outside), kept) << "written through the link";
    ExpectInstalled(row, InstalledOutput(kInstaller), 0);
    outcome.logged = row.LogEntryWith(name + L" was a link to another file: replaced");
    EXPECT_EQ(Messages().front().rfind(L"[CUtility::OSInfo] OS ", 0), 0u) << "the whole run logged";
    outcome.state = "installed; the file it led to unchanged";
}
void LogIsAHardLink(HeadFaultRow& row, Outcome& outcome) { LogNameIsALink(row, outcome, LogPath()); }
void BatchOutputIsAHardLink(HeadFaultRow& row, Outcome& outcome) { LogNameIsALink(row, outcome, LogPath() + L".txt"); }

// The temporary folder named by the environment does not exist.
void NoTemporaryFolder(HeadFaultRow& row, Outcome& outcome) {
    const std::wstring package = row.Download(row.Build(ShippedLike(kInstaller)));
    Process head = row.Start(package);
    ASSERT_TRUE(head.handle) << StartError(head.startError);
    ASSERT_TRUE(row.Ends(head)) << "the head hangs";
    HeadFaultRow::NoteEnd(head, outcome);
    EXPECT_FALSE(Exists(row.TempFolder())) << "no folder made where the environment points";
    EXPECT_FALSE(Exists(LogPath() + L".txt")) << "run.bat not started";
    outcome.state = "nothing extracted, run.bat not started";
    EXPECT_EQ(Messages().back(),
              L"[CUnPackFileApp::InitInstance] execute skipped: the extraction folder is not usable");
}

std::vector<HeadFault> HeadFaults() {
    return {
        {"the head killed half-way through the extraction, then run again", KilledHalfWay, Cut::None, Temp::Own,
         L"UnPack file name:"},
        {"two heads at once", TwoHeadsAtOnce, Cut::None, Temp::Own, nullptr},
        {"package cut short inside the head image", CutShort, Cut::InsideHeadImage, Temp::Own, nullptr},
        // What the head image ends with (symbols, or the zeros of a stripped build) stands for the trailer.
        {"package cut short at the end of the head image", CutShort, Cut::AtEndOfHeadImage, Temp::Own,
         L"the first record lies at or past the end of the file|Header offset:0"},
        {"package cut short inside the installer's record", CutShort, Cut::InsideInstaller, Temp::Own,
         L"the first record lies at or past the end of the file"},
        {"package cut short inside the last record", CutShort, Cut::InsideLastRecord, Temp::Own,
         L"the first record lies at or past the end of the file"},
        {"package cut short inside the trailer", CutShort, Cut::InsideTrailer, Temp::Own,
         L"the first record lies at or past the end of the file"},
        {"signed package cut short inside its certificate table", CutShort, Cut::InsideCertificateTable, Temp::Own,
         L"the first record lies at or past the end of the file"},
        {"the drive fills up during the extraction", DriveFillsUp, Cut::None, Temp::SmallDrive,
         L"The disk is full while accessing"},
        {"run.bat ends with code 259 (the code of a running process)", EndsWithStillActive, Cut::None, Temp::Own,
         L"execute done code:259"},
        {"a library planted in the extraction folder, held open", PlantedLibraryHeldOpen, Cut::None, Temp::Own,
         L"could not be removed completely: extracting into"},
        {"a subfolder planted in the extraction folder", PlantedSubfolder, Cut::None, Temp::Own,
         L"could not be removed completely: extracting into"},
        {"a run.bat planted in the extraction folder, held open", PlantedRunBatHeldOpen, Cut::None, Temp::Own,
         L"could not be removed completely: extracting into"},
        {"unpack.log made first as a hard link to a file elsewhere", LogIsAHardLink, Cut::None, Temp::Own,
         L"was a link to another file: replaced"},
        {"unpack.log.txt made first as a hard link to a file elsewhere", BatchOutputIsAHardLink, Cut::None, Temp::Own,
         L"was a link to another file: replaced"},
        {"the temporary folder does not exist", NoTemporaryFolder, Cut::None, Temp::Missing,
         L"unpack cannot be created"},
    };
}

TEST_P(HeadFaultRow, EndsWell) {
    const HeadFault& fault = GetParam();
    const Tree before = Places();
    Outcome outcome;
    fault.act(*this, outcome);
    if (HasFatalFailure() || IsSkipped()) return;

    EXPECT_TRUE(outcome.exit == "0" || outcome.exit == "none") << "exit code " << outcome.exit;
    EXPECT_EQ(RunningIn(m_job.Get()), "") << "left running";
    EXPECT_EQ(Differences(before, Places()), "") << "written outside";
    EXPECT_EQ(ReadFile(m_temp + L"\\letter.txt"), "the user's letter");
    EXPECT_EQ(ReadFile(m_download + L"\\readme.txt"), "the user's notes on the download");
    if (fault.logs) {
        const std::wstring wanted = fault.logs;
        bool named = false;
        for (size_t from = 0; from <= wanted.size() && !named;) {
            const size_t bar = std::min(wanted.find(L'|', from), wanted.size());
            const std::wstring part = wanted.substr(from, bar - from);
            if (outcome.logged.empty()) outcome.logged = LogEntryWith(part);
            named = outcome.logged.find(part) != std::wstring::npos;
            from = bar + 1;
        }
        EXPECT_TRUE(named) << "no unpack.log entry names the fault: " << Utf8(outcome.logged);
    }
    // fault row | FAULT | STATE: ended in S s, exit CODE | TIME | LOG ENTRY
    std::printf("fault row | %s | %s: ended in %.1f s, exit %s | %s | %s\n", fault.name, outcome.state.c_str(),
                outcome.toEnd, outcome.exit.c_str(), outcome.time.c_str(), Utf8(outcome.logged).c_str());
    std::fflush(stdout);
}

INSTANTIATE_TEST_SUITE_P(Head, HeadFaultRow, testing::ValuesIn(HeadFaults()),
                         [](const testing::TestParamInfo<HeadFault>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

}  // namespace
