/*
 * Checks the log that CUtility writes, then the sentences and facts it reports about files and the
 * system. The log tests write through CUtility::Log and read the file back, either as parsed lines
 * or as raw bytes. Several of them bring in a competitor: a handle that shares nothing, or a
 * separate reader process that loops or holds the file open. Each starts from an empty log,
 * because most compare the complete list of messages.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "BusyFile.h"
#include "CUtility.h"
#include "FailingCalls.h"
#include "LogReaderProcess.h"
#include "UnpackTestSupport.h"
#include "WinHandle.h"

using namespace unpacktest;

class CUtilityLog : public testing::Test {
protected:
    void SetUp() override { ResetHeadState(); }
};

TEST_F(CUtilityLog, LineLayoutAndErrorField) {
    // The code is set just before the call, so it must reach the line's error field and also still
    // be there after the call.
    SetLastError(1234);
    CUtility::Log(L"[%s] value:%d text:%s", L"Tag::Op", 42, L"x y");
    EXPECT_EQ(GetLastError(), 1234u) << "logging leaves the caller's error alone";
    SetLastError(0);
    CUtility::Log(L"[%s] second", L"Tag::Op");

    const auto lines = ReadLog();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].pid, GetCurrentProcessId());
    EXPECT_EQ(lines[0].message, L"[Tag::Op] value:42 text:x y");
    EXPECT_EQ(lines[0].error, 1234);
    EXPECT_EQ(lines[1].message, L"[Tag::Op] second");
    EXPECT_EQ(lines[1].error, 0);

    const std::string raw = ReadSharedFile(LogPath());
    ASSERT_GE(raw.size(), 4u);
    // The expected bytes contain nulls, so the strings are built with an explicit length. The
    // first character, "[", is 5B 00; a byte-order mark would put FF FE in its place.
    EXPECT_EQ(raw.substr(0, 2), std::string("[\0", 2)) << "UTF-16LE without byte-order mark";
    // The line ends in carriage return and line feed, two bytes each.
    EXPECT_EQ(raw.substr(raw.size() - 4), std::string("\r\0\n\0", 4));
}

// A call that really failed, then its line: the line shows that call's
// code, whatever the log's own formatting and time functions do.
TEST_F(CUtilityLog, LineShowsTheCodeOfTheCallThatFailedJustBefore) {
    const std::wstring folder = Workspace(L"log-failed-call");
    for (const FailingCall& c : FailingCalls(folder)) {
        ResetHeadState();
        // Nothing may stand between the failing call and Log, as another call could replace the
        // thread's last error.
        c.fail();
        // The arguments include a non-ASCII letter and a negative number, so that the formatting
        // has real work to do before the code is written.
        CUtility::Log(L"[%s] %s failed, %d", L"Tag::Op", L"w\u00e9de", -3);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.code)) << c.call;
        const auto lines = ReadLog();
        ASSERT_EQ(lines.size(), 1u) << c.call;
        EXPECT_EQ(lines[0].error, c.code) << c.call;
    }
    RemoveTree(folder);
}

TEST_F(CUtilityLog, LongMessagesAreCutNotFatal) {
    const std::wstring longText(5000, L'x');
    CUtility::Log(L"[%s] %s", L"Tag", longText.c_str());
    CUtility::Log(L"[%s] after", L"Tag");
    const auto lines = ReadLog();
    ASSERT_EQ(lines.size(), 2u);
    // The limit covers the whole message with its tag: "[Tag] " and 5000 letters make 5006
    // characters, of which the first kMaxMessage stay.
    EXPECT_EQ(lines[0].message.size(), CUtility::kMaxMessage);
    EXPECT_EQ(lines[0].message.substr(0, 6), L"[Tag] ");
    // The second message stands on a line of its own, so the cut one was still closed with a line
    // break.
    EXPECT_EQ(lines[1].message, L"[Tag] after");
}

TEST_F(CUtilityLog, AppendsAcrossWritersAndSurvivesALockedFile) {
    CUtility::Log(L"[%s] one", L"T");
    {
        // Held by someone who shares nothing: the line is lost, nothing else.
        WinHandle lock(CreateFileW(LogPath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(lock);
        // The file is open with share mode 0, so the log cannot open it. The handle closes with
        // the block, and the next line gets in again.
        CUtility::Log(L"[%s] lost", L"T");
    }
    CUtility::Log(L"[%s] two", L"T");
    EXPECT_EQ(Messages(), (std::vector<std::wstring>{L"[T] one", L"[T] two"}));
}

// Someone reading the log in an editor, which shares no writing, between
// two lines: the line waits a moment instead of being lost. The writers go
// on until the reader has read the log a number of times while they wrote.
TEST_F(CUtilityLog, AReaderInALoopInAnotherProcessCostsNoLine) {
    constexpr int kThreads = 2, kLines = 200, kReads = 20;
    CUtility::Log(L"[%s] before", L"T");
    LogReaderProcess reader(BuildTreePath(LOG_READER_EXE), L"loop", LogPath());
    // Writing starts only after the reader has the log open; otherwise the threads might finish
    // without meeting it.
    ASSERT_TRUE(reader.Reading());
    std::atomic<bool> readEnough{false};
    std::vector<std::thread> threads;
    // One counter per thread, so they need no lock. They are read after the join, which makes the
    // final values visible here.
    int written[kThreads] = {};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &written, &readEnough] {
            // The counter is a reference, so after the loop it holds the number of lines written.
            // A thread goes on until it has written 200 lines and the reader has read often
            // enough, whichever comes later.
            for (int& i = written[t]; i < kLines || !readEnough; ++i)
                CUtility::Log(L"[%s] thread %d line %d", L"T", t, i);
        });
    int reads = 0;
    while (reads < kReads && reader.NextRead()) ++reads;
    // Set even if the reader ended early, as the threads would otherwise write on and join would
    // not return.
    readEnough = true;
    for (auto& thread : threads) thread.join();
    reader.Stop();
    // Checked only after the join: the assertion leaves the function, and destroying a thread that
    // is not joined ends the program.
    ASSERT_EQ(reads, kReads) << "the reader ended early";

    const auto messages = Messages();
    // The line written before the reader started, plus the lines of both threads.
    ASSERT_EQ(messages.size(), static_cast<size_t>(1 + written[0] + written[1]));
    // The threads' lines may mix in any order, but those of one thread must be numbered 0, 1, 2
    // and so on. A lost, doubled or swapped line breaks that sequence.
    int next[kThreads] = {};
    for (size_t m = 1; m < messages.size(); ++m) {
        int t = -1, i = -1;
        ASSERT_EQ(swscanf(messages[m].c_str(), L"[T] thread %d line %d", &t, &i), 2);
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_EQ(i, next[t]++) << "thread " << t;
    }
}

// An editor that keeps the log open costs the lines written meanwhile: the
// first waits the whole wait for it, the next ones only the short wait; once
// a line gets in again, the next holder is waited out in full again.
TEST_F(CUtilityLog, AReaderThatKeepsTheLogOpenCostsOneWholeWait) {
    constexpr int kLines = 5;
    CUtility::Log(L"[%s] before", L"T");
    // The second round shows that the line written in between restores the whole wait.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        LogReaderProcess holder(BuildTreePath(LOG_READER_EXE), L"hold", LogPath());
        ASSERT_TRUE(holder.Reading());
        const ULONGLONG started = GetTickCount64();
        CUtility::Log(L"[%s] while held", L"T");
        // Timed apart from the others, as this line alone is expected to wait in full.
        const ULONGLONG first = GetTickCount64() - started;
        for (int i = 1; i < kLines; ++i) CUtility::Log(L"[%s] while held %d", L"T", i);
        const ULONGLONG rest = GetTickCount64() - started - first;
        // If the holder had ended by itself, the lines would have got in and the times would say
        // nothing.
        EXPECT_TRUE(holder.Running());
        EXPECT_GE(first, ULONGLONG{kBusyFileWait});
        // Four lines follow the first, so at least four short waits must have passed. Four whole
        // waits would go beyond the upper limit of two below.
        EXPECT_GE(rest, (kLines - 1) * ULONGLONG{kBusyFileShortWait});
        EXPECT_LT(rest, 2ULL * kBusyFileWait) << "the lines after the first waited the whole wait again";
        // The holder has to let go first, so that the next line can be written.
        holder.Stop();
        CUtility::Log(L"[%s] after %d", L"T", round);
    }
    EXPECT_EQ(Messages(), (std::vector<std::wstring>{L"[T] before", L"[T] after 0", L"[T] after 1"}));
}

TEST_F(CUtilityLog, FileErrorSentences) {
    struct Case {
        DWORD code;
        const wchar_t* expected;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, L"[CUtility::FileException] C:\\p\\a.txt was not found."},
        {ERROR_ACCESS_DENIED, L"[CUtility::FileException] Access to C:\\p\\a.txt was denied."},
        {ERROR_SHARING_VIOLATION,
         L"[CUtility::FileException] Encountered a sharing violation while accessing C:\\p\\a.txt."},
        {ERROR_PATH_NOT_FOUND, L"[CUtility::FileException] The path of C:\\p\\a.txt is not valid or does not exist."},
        {ERROR_GEN_FAILURE, L"[CUtility::FileException] An error occurred while accessing C:\\p\\a.txt."},
    };
    // The last case has no sentence of its own in the table and gets the general one.
    for (const auto& c : cases) CUtility::FileException({c.code, L"C:\\p\\a.txt"});
    CUtility::FileException({ERROR_SUCCESS, L"C:\\p\\a.txt"});  // no error, no line
    const auto messages = Messages();
    // One line per case: the call with ERROR_SUCCESS must not have added another.
    ASSERT_EQ(messages.size(), std::size(cases));
    for (size_t i = 0; i < messages.size(); ++i) EXPECT_EQ(messages[i], cases[i].expected);
}

TEST(CUtilityOs, OsLine) {
    EXPECT_EQ(CUtility::FormatOSInfo({6, 1, 7601, L"Service Pack 1"}, true),
              L"[CUtility::OSInfo] OS 6.1(7601) Service Pack 1 x64:1");
    // Without a service pack its field stays empty but the spaces on both sides remain, hence the
    // two in a row.
    EXPECT_EQ(CUtility::FormatOSInfo({10, 0, 19045, L""}, false), L"[CUtility::OSInfo] OS 10.0(19045)  x64:0");

    // The line of this system: its version as the system itself reports it.
    RTL_OSVERSIONINFOEXW own{};
    // RtlGetVersion goes by this size to tell which structure it is given, so it must be set
    // before the call.
    own.dwOSVersionInfoSize = sizeof own;
    using RtlGetVersionFn = LONG(WINAPI*)(RTL_OSVERSIONINFOEXW*);
    // Looked up at run time in ntdll, which is loaded in every Windows process. The cast goes
    // through void* because GCC may warn about a direct cast between unlike function types.
    const auto rtlGetVersion = reinterpret_cast<RtlGetVersionFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll"), "RtlGetVersion")));
    ASSERT_NE(rtlGetVersion, nullptr);
    // The function returns an NTSTATUS, where 0 is success, and not a Windows error code.
    ASSERT_EQ(rtlGetVersion(&own), 0);
    ASSERT_GE(own.dwMajorVersion, 6u);
    ResetHeadState();
    CUtility::OSInfo();
    EXPECT_EQ(Messages(), std::vector<std::wstring>{L"[CUtility::OSInfo] OS " + std::to_wstring(own.dwMajorVersion) +
                                                    L"." + std::to_wstring(own.dwMinorVersion) + L"(" +
                                                    std::to_wstring(own.dwBuildNumber) + L") " + own.szCSDVersion +
                                                    (kWow64Build ? L" x64:1" : L" x64:0")});
}

TEST(CUtilityQueries, SystemFacts) {
    EXPECT_EQ(CUtility::IsWow64(), kWow64Build) << "a " << 8 * sizeof(void*) << "-bit process on a 64-bit system";
    EXPECT_FALSE(CUtility::IsBeforeVista());
    const std::wstring self = CUtility::GetModulePath();
    EXPECT_NE(self.find(L"unpacker_tests.exe"), std::wstring::npos);
    EXPECT_TRUE(CUtility::FileExists(self));
    // A folder counts as existing too, and the case of its name does not matter.
    EXPECT_TRUE(CUtility::FileExists(L"C:\\windows"));
    EXPECT_FALSE(CUtility::FileExists(L"C:\\no\\such\\thing"));
    // Compared without regard to case, since the system may spell its own folder differently, for
    // instance C:\WINDOWS.
    EXPECT_EQ(_wcsicmp(CUtility::GetLogPath().c_str(), L"C:\\Windows\\Temp\\unpack.log"), 0)
        << Utf8(CUtility::GetLogPath());
}
