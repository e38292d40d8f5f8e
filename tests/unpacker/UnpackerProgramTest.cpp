// The real VRUnPackFile.exe with packages built by the real writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "UnpackTestSupport.h"
#include "WinHandle.h"

using namespace unpacktest;

namespace {
// The script prints its working directory, the folder listing and the text of note.txt, so one
// output file shows where it ran and which files it could see. Its exit code 3 must turn up in the
// log as "code:3".
const char kRunBat[] =
    "@echo off\r\n"
    "echo cwd=%CD%\r\n"
    "dir /b\r\n"
    "type note.txt\r\n"
    "exit /b 3\r\n";

// The path ends in a backslash: tests append file names to it directly and drop the last character
// before comparing it with a working directory.
std::wstring Folder() { return ExtractionFolderPath(); }

// The records of an intact package are expected to begin right behind the head, so the head's file
// size is also the header offset in the log.
uint64_t HeadLength() { return ReadFile(HeadPath()).size(); }

// regex_match has to cover the whole line, so extra text before or after the pattern fails the
// test too.
void ExpectMatches(const std::wstring& text, const wchar_t* pattern) {
    EXPECT_TRUE(std::regex_match(text, std::wregex(pattern))) << Utf8(text);
}

// Starts without waiting; the caller owns the process handle.
WinHandle Start(const std::wstring& program, const std::wstring& arguments) {
    // The program is quoted to stay one argument even if its path has spaces. CreateProcessW may
    // write into the command line, hence a modifiable string and data().
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        ADD_FAILURE() << "cannot start " << Utf8(program) << ": " << StartError(GetLastError());
        return WinHandle();
    }
    // Only the process is waited for. Closing the thread handle does not end the thread.
    CloseHandle(pi.hThread);
    return WinHandle(pi.hProcess);
}

// Checks every 50 ms: the default of 30000 allows 600 checks and a last one after the final sleep.
// Only the sleeps are counted, so a slow condition makes the wait longer. With 0 milliseconds the
// condition is still checked once.
template <typename Condition>
bool WaitFor(Condition condition, int milliseconds = 30000) {
    for (int waited = 0; waited < milliseconds; waited += 50) {
        if (condition()) return true;
        Sleep(50);
    }
    return condition();
}
}  // namespace

class UnpackerProgram : public testing::Test {
protected:
    // Tests count log lines exactly and index into them, which holds only if no earlier run left
    // lines behind. The workspace is named after the running test, so tests do not share one.
    void SetUp() override {
        ResetHeadState();
        m_ws = Workspace(Utf16(testing::UnitTest::GetInstance()->current_test_info()->name()));
    }
    std::wstring m_ws;
};

TEST_F(UnpackerProgram, BatchRunLogsEveryStepInOrder) {
    const std::string payload(3 * 1024, 'p');
    // The order of this list is the order of extraction the log must show. The empty file checks
    // that a record of length 0 still gets its two lines and its place in the count.
    const std::wstring package = BuildPackage(
        m_ws, {{"run.bat", kRunBat}, {"empty.bin", ""}, {"payload.bin", payload}, {"note.txt", "note text"}});
    // The batch file exits with 3, yet the program itself returns 0.
    ASSERT_EQ(RunProgram(package, L""), 0u);

    const auto m = Messages();
    const std::wstring f = Folder(), log = LogPath();
    // One line for the system, three for the header, two for each of four files, one total, one
    // launch line and three on the execution: 1 + 3 + 8 + 1 + 1 + 3 = 17. The assertion stops the
    // test before a shorter log is indexed out of range.
    ASSERT_EQ(m.size(), 17u);
    ExpectMatches(m[0], kWow64Build ? L"\\[CUtility::OSInfo\\] OS \\d+\\.\\d+\\(\\d+\\) .* x64:1"
                                    : L"\\[CUtility::OSInfo\\] OS \\d+\\.\\d+\\(\\d+\\) .* x64:0");
    // The length of run.bat is sizeof minus one because the array also holds a terminating zero,
    // which is not packed.
    const std::vector<std::wstring> expected = {
        L"[CUnPack::FindHeader] Name:" + package,
        L"[CUnPack::FindHeader] Sign Size:0",
        L"[CUnPack::FindHeader] Header offset:" + std::to_wstring(HeadLength()),
        L"[CUnPack::UnPackFiles] UnPack file name:" + f + L"run.bat",
        L"[CUnPack::UnPackFiles] UnPack count:1 len:" + std::to_wstring(sizeof kRunBat - 1) + L" File:" + f +
            L"run.bat",
        L"[CUnPack::UnPackFiles] UnPack file name:" + f + L"empty.bin",
        L"[CUnPack::UnPackFiles] UnPack count:2 len:0 File:" + f + L"empty.bin",
        L"[CUnPack::UnPackFiles] UnPack file name:" + f + L"payload.bin",
        L"[CUnPack::UnPackFiles] UnPack count:3 len:3072 File:" + f + L"payload.bin",
        L"[CUnPack::UnPackFiles] UnPack file name:" + f + L"note.txt",
        L"[CUnPack::UnPackFiles] UnPack count:4 len:9 File:" + f + L"note.txt",
        L"[CUnPack::UnPackFiles] UnPack total 4 files.",
        L"[CUnPackFileApp::InitInstance] dir:" + f + L" file:" + BatchInterpreter() + L" param:/c run.bat > " + log +
            L".txt",
    };
    // Covers indices 1 to 13. The system line, the execute result and the process id differ
    // between runs or machines, so they are matched by pattern instead.
    EXPECT_EQ(std::vector<std::wstring>(m.begin() + 1, m.begin() + 14), expected);
    ExpectMatches(m[14], L"\\[CUnPackFileApp::InitInstance\\] execute ok 0x[0-9A-F]{8}");
    ExpectMatches(m[15], L"\\[CUnPackFileApp::InitInstance\\] execute wait pid:\\d+");
    EXPECT_EQ(m[16], L"[CUnPackFileApp::InitInstance] execute done code:3");

    // run.bat ran in the extraction folder with every file there, then all of it went away.
    const std::string output = ReadFile(log + L".txt");
    // %CD% has no trailing backslash, so the folder's last character is cut off.
    EXPECT_NE(output.find("cwd=" + Utf8(f.substr(0, f.size() - 1)) + "\r\n"), std::string::npos) << output;
    // The last entry is no file name but the content of note.txt, printed by "type".
    for (const char* name : {"run.bat", "empty.bin", "payload.bin", "note.txt", "note text"})
        EXPECT_NE(output.find(name), std::string::npos) << name;
    EXPECT_FALSE(Exists(f));

    // A second run appends to the log and replaces the batch output.
    ASSERT_EQ(RunProgram(package, L""), 0u);
    // Twice 17 lines, since the log is kept between runs. The batch output stays the same because
    // ">" truncates its file.
    EXPECT_EQ(Messages().size(), 34u);
    EXPECT_EQ(ReadFile(log + L".txt"), output);
}

TEST_F(UnpackerProgram, OneArgumentStillRunsTheBatchFile) {
    const std::wstring package = BuildPackage(m_ws, {{"run.bat", "@echo off\r\necho batch ran\r\nexit /b 0\r\n"}});
    // A single argument does not select command mode; the launch line below must still name
    // run.bat.
    ASSERT_EQ(RunProgram(package, L"ignored"), 0u);
    const auto m = Messages();
    // The launch line is fourth from the end, before "execute ok", "execute wait" and "execute
    // done".
    EXPECT_EQ(m[m.size() - 4], L"[CUnPackFileApp::InitInstance] dir:" + Folder() + L" file:" + BatchInterpreter() +
                                   L" param:/c run.bat > " + LogPath() + L".txt");
    EXPECT_EQ(m.back(), L"[CUnPackFileApp::InitInstance] execute done code:0");
    EXPECT_EQ(ReadFile(LogPath() + L".txt"), "batch ran\r\n");
}

TEST_F(UnpackerProgram, CommandModeRunsTheNamedProgramInTheFolder) {
    const std::wstring package = BuildPackage(m_ws, {{"data.txt", "d"}});
    // The record lies in the workspace because the extraction folder is expected to be gone when
    // it is read.
    const std::wstring record = m_ws + L"\\record.txt";
    ASSERT_EQ(RunProgram(package, L"\"" + RecorderPath() + L"\" " + record + L" 1 - \"two words\""), 0u);

    const auto m = Messages();
    // The arguments are joined again without their quotes and with a space after each one, so "two
    // words" loses its quotes and the line ends in a space.
    EXPECT_EQ(m[m.size() - 4], L"[CUnPackFileApp::InitInstance] dir:" + Folder() + L" file:" + RecorderPath() +
                                   L" param:" + record + L" 1 - two words ");
    EXPECT_EQ(m.back(), L"[CUnPackFileApp::InitInstance] execute done code:1") << "the program's code is only logged";
    const std::string recorded = ReadFile(record);
    EXPECT_NE(recorded.find(Utf8(record) + " 1 - two words"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("cwd=" + Utf8(Folder().substr(0, Folder().size() - 1))), std::string::npos) << recorded;
    EXPECT_FALSE(Exists(Folder()));
}

// A program that cannot be started: the launch's failure with its code, and
// the extracted files left for the next run, as the head does for any
// launch that started nothing.
TEST_F(UnpackerProgram, ALaunchThatFailsIsLoggedWithItsCode) {
    const std::wstring package = BuildPackage(m_ws, {{"data.txt", "d"}});
    const std::wstring missing = m_ws + L"\\no such program.exe";
    ASSERT_EQ(RunProgram(package, L"\"" + missing + L"\" x"), 0u);

    const auto lines = ReadLog();
    // Guards the index of the line before the last one.
    ASSERT_GE(lines.size(), 3u);
    const auto& failed = lines[lines.size() - 2];
    EXPECT_EQ(failed.message, L"[CUnPackFileApp::InitInstance] ShellExecuteEx of " + missing + L" failed, error 2");
    EXPECT_EQ(failed.error, 2);
    EXPECT_EQ(lines.back().message, L"[CUnPackFileApp::InitInstance] execute fail");
    EXPECT_EQ(lines.back().error, 2) << "its Err field carries the launch's code";
    EXPECT_EQ(ReadFile(Folder() + L"data.txt"), "d") << "nothing was started, nothing deleted";
}

TEST_F(UnpackerProgram, PackageWithoutRecordsStillTriesTheBatchFile) {
    const std::wstring package = BuildPackage(m_ws, {});
    ASSERT_EQ(RunProgram(package, L""), 0u);
    const auto m = Messages();
    // With no records the eight file lines are missing, so the total follows the system line and
    // three header lines at index 4.
    EXPECT_EQ(m[4], L"[CUnPack::UnPackFiles] UnPack total 0 files.");
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(m[5].rfind(L"[CUnPackFileApp::InitInstance] dir:" + Folder(), 0), 0u);
    EXPECT_NE(m.back(), L"[CUnPackFileApp::InitInstance] execute done code:0") << "cmd finds no run.bat";
    EXPECT_EQ(m.back().rfind(L"[CUnPackFileApp::InitInstance] execute done code:", 0), 0u);
}

TEST_F(UnpackerProgram, HostilePackageEndsWithZeroAndWritesNothingOutside) {
    // The names climb out of the folder, name a device, give an absolute path, or differ from
    // run.bat only by case and a trailing dot or space, which Windows drops. None of them may
    // replace the real run.bat.
    const std::wstring package = BuildPackage(m_ws, {{"..\\..\\escaped.bat", "@echo off\r\necho escaped\r\n"},
                                                     {"CON", "device"},
                                                     {"run.bat", "@echo off\r\ndir /b\r\nexit /b 0\r\n"},
                                                     {"run.bat.", "@echo off\r\necho replaced\r\n"},
                                                     {"RUN.BAT ", "@echo off\r\necho replaced\r\n"},
                                                     {"C:\\escaped.txt", "x"}});
    ASSERT_EQ(RunProgram(package, L""), 0u);
    EXPECT_FALSE(Exists(L"C:\\escaped.txt"));
    EXPECT_FALSE(Exists(L"C:\\users\\escaped.bat"));
    // The listing holds one name, so no other record left a file in the folder. A replaced script
    // would have printed "replaced".
    EXPECT_EQ(ReadFile(LogPath() + L".txt"), "run.bat\r\n");
    EXPECT_EQ(Messages().back(), L"[CUnPackFileApp::InitInstance] execute done code:0");
}

TEST_F(UnpackerProgram, SecondInstanceShowsTheMessageAndTouchesNothing) {
    const std::wstring record = m_ws + L"\\record.txt", release = m_ws + L"\\release.txt";
    const std::wstring package = BuildPackage(m_ws, {{"data.txt", "held"}});
    // The recorder stays alive until the release file appears, which keeps the first instance
    // running while the second is tested.
    WinHandle first = Start(package, L"\"" + RecorderPath() + L"\" " + record + L" 0 " + release);
    ASSERT_TRUE(WaitFor([&] { return Exists(record); })) << "the first instance launched its program";

    const std::string logBefore = ReadSharedFile(LogPath());
    // The second instance runs from a copy with another name, so detection cannot depend on the
    // program's path.
    const std::wstring secondCopy = m_ws + L"\\second.exe";
    ASSERT_TRUE(CopyFileW(package.c_str(), secondCopy.c_str(), FALSE));
    WinHandle second = Start(secondCopy, L"");
    HWND box = nullptr;
    // #32770 is the window class of standard dialogs, message boxes included. The lambda stores
    // the window in box for the steps below.
    ASSERT_TRUE(WaitFor([&] { return (box = FindWindowW(L"#32770", L"Veltrana\u00AE Orvane")) != nullptr; }));
    wchar_t text[512] = L"";
    GetDlgItemTextW(box, 0xFFFF, text, 512);
    EXPECT_STREQ(text,
                 L"Another installation is in progress. You must complete that installation before starting this one.");
    EXPECT_EQ(ReadSharedFile(LogPath()), logBefore) << "nothing logged";
    EXPECT_EQ(ReadFile(Folder() + L"data.txt"), "held") << "the folder untouched";

    SendMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    ASSERT_EQ(WaitForSingleObject(second.Get(), 30000), WAIT_OBJECT_0);
    // Starts at 1 so that a failed query cannot pass for exit code 0.
    DWORD code = 1;
    GetExitCodeProcess(second.Get(), &code);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(ReadSharedFile(LogPath()), logBefore);

    // Only now may the first instance finish; releasing it earlier could change the log and the
    // folder during the comparisons above.
    WriteFile(release, "go");
    ASSERT_EQ(WaitForSingleObject(first.Get(), 30000), WAIT_OBJECT_0);
    EXPECT_EQ(Messages().back(), L"[CUnPackFileApp::InitInstance] execute done code:0");
}

TEST_F(UnpackerProgram, DamagedPackagesEndWithZeroAndSayWhy) {
    const std::wstring good = BuildPackage(m_ws, {{"one.txt", "12345"}, {"two.txt", "abc"}});
    for (const auto& damage : Damages()) {
        // Damage that breaks the program part itself cannot be tested by starting the file.
        if (!damage.keepsProgram) continue;
        SCOPED_TRACE(damage.name);
        // Without a reset for each case, a message logged for an earlier damage could satisfy the
        // search below.
        ResetHeadState();
        std::string bytes = ReadFile(good);
        damage.apply(bytes, HeadLength());
        const std::wstring damaged = m_ws + L"\\damaged.exe";
        WriteFile(damaged, bytes);
        EXPECT_EQ(RunProgram(damaged, L""), 0u);
        const auto m = Messages();
        ASSERT_FALSE(m.empty());
        // An entry without an expected message must end in a header that is not found, logged as
        // offset 0.
        const std::wstring wanted = damage.expected ? damage.expected : L"[CUnPack::FindHeader] Header offset:0";
        EXPECT_TRUE(std::any_of(m.begin(), m.end(), [&](const std::wstring& line) {
            return line.find(wanted) != std::wstring::npos;
        })) << Utf8(wanted);
        // Even after damage the launch is tried and logged. The code is left open, as it comes
        // from the command interpreter.
        EXPECT_EQ(m.back().rfind(L"[CUnPackFileApp::InitInstance] execute done code:", 0), 0u) << Utf8(m.back());
    }
}
