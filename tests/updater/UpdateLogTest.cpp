#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <regex>
#include <thread>

#include "BusyFile.h"
#include "CVRUpdateUtil.h"
#include "FailingCalls.h"
#include "LogReaderProcess.h"
#include "UpdateLog.h"
#include "UpdaterTestSupport.h"
#include "WinHandle.h"

using namespace updatertest;

namespace {
class UpdateLogTest : public ::testing::Test {
protected:
    void SetUp() override { DeleteLog(); }
    void TearDown() override { DeleteLog(); }
};
}  // namespace

TEST_F(UpdateLogTest, EntryHasItsExactLayoutInUtf16WithLfCrLfBetweenEntries) {
    SetLastError(0);
    WriteLog(L"first %s %d %llu", L"w\u00e9de", -3, 1099511627776ULL);
    SetLastError(0);
    WriteLog(L"second");

    std::string bytes = ReadSharedFile(LogPath());
    ASSERT_FALSE(bytes.empty());
    ASSERT_EQ(bytes.size() % 2, 0u);
    EXPECT_NE(bytes.substr(0, 2), std::string("\xFF\xFE", 2)) << "no byte-order mark";
    std::wstring text = ReadLogText();
    std::wstring head =
        L"[" + std::to_wstring(GetCurrentProcessId()) + L":" + std::to_wstring(GetCurrentThreadId()) + L"]";
    std::wregex entry(
        L"\\[\\d+:\\d+\\]\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  (first w\u00e9de -3 1099511627776|second)"
        L"  Err:0\n\r\n");
    std::wsregex_iterator it(text.begin(), text.end(), entry), end;
    EXPECT_EQ(std::distance(it, end), 2);
    EXPECT_EQ(text.rfind(head, 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 3), L"\n\r\n");
    EXPECT_EQ(ReadLog().size(), 2u);
}

TEST_F(UpdateLogTest, TimeIsLocalTimeTextOrNothing) {
    EXPECT_EQ(FormatLogTime(_time64(nullptr)).size(), 19u);
    std::wstring epoch = FormatLogTime(0);
    EXPECT_TRUE(epoch == L"1970-01-01 00:00:00" || epoch.rfind(L"1969-12-31", 0) == 0 ||
                epoch.rfind(L"1970-01-01", 0) == 0)
        << Utf8(epoch);
    EXPECT_EQ(FormatLogTime(-100000), L"");           // before 1970 in every zone
    EXPECT_EQ(FormatLogTime(int64_t{1} << 50), L"");  // beyond what the runtime converts
}

TEST_F(UpdateLogTest, ErrFieldIsTheCallersLastErrorAndStaysIntact) {
    struct Case {
        DWORD error;
        long shown;
    };
    for (Case c : {Case{0, 0}, Case{5, 5}, Case{183, 183}, Case{0x80070005, -2147024891}}) {
        DeleteLog();
        SetLastError(c.error);
        WriteLog(L"with error");
        EXPECT_EQ(GetLastError(), c.error) << "logging must not change the caller's last error";
        WriteLog(L"again");  // the log's own file calls must not leak into the next entry
        auto entries = ReadLog();
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].error, c.shown);
        EXPECT_EQ(entries[1].error, c.shown);
    }
}

// A call that really failed, then its entry: the entry shows that call's
// code, whatever the log's own formatting and time functions do.
TEST_F(UpdateLogTest, EntryShowsTheCodeOfTheCallThatFailedJustBefore) {
    const std::wstring folder = TempFolder(L"log-failed-call");
    for (const FailingCall& c : FailingCalls(folder)) {
        DeleteLog();
        c.fail();
        WriteLog(L"%s failed at %s, %d %llu", L"a step", L"w\u00e9de", -3, 1099511627776ULL);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.code)) << c.call;
        auto entries = ReadLog();
        ASSERT_EQ(entries.size(), 1u) << c.call;
        EXPECT_EQ(entries[0].error, c.code) << c.call;
    }
    RemoveTree(folder);
}

TEST_F(UpdateLogTest, LongMessagesAreCutAt1022Characters) {
    for (size_t length : {size_t{1021}, size_t{1022}, size_t{1023}, size_t{5000}}) {
        DeleteLog();
        std::wstring message(length, L'x');
        message[0] = L'<';
        SetLastError(0);
        WriteLog(L"%s", message.c_str());
        auto entries = ReadLog();
        ASSERT_EQ(entries.size(), 1u) << length;
        EXPECT_EQ(entries[0].message, message.substr(0, std::min<size_t>(length, 1022)));
        EXPECT_EQ(entries[0].error, 0);
    }
}

TEST_F(UpdateLogTest, ThreadsLoggingAtOnceLoseNothing) {
    constexpr int kThreads = 8, kEntries = 150;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kEntries; ++i) WriteLog(L"thread %d entry %d", t, i);
        });
    for (auto& thread : threads) thread.join();
    auto messages = LogMessages();
    EXPECT_EQ(messages.size(), static_cast<size_t>(kThreads * kEntries));
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEntries; i += 37)
            EXPECT_TRUE(LogHas(L"thread " + std::to_wstring(t) + L" entry " + std::to_wstring(i)));
}

TEST_F(UpdateLogTest, LogHeldOpenElsewhere) {
    WriteLog(L"previous run");
    {
        // Held without delete sharing: the new session cannot delete it, and
        // entries written meanwhile are dropped without harm.
        WinHandle holder(CreateFileW(LogPath().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(holder);
        CVRUpdateUtil session;
        WriteLog(L"while held");
    }
    WriteLog(L"after");
    EXPECT_EQ(LogMessages(), (std::vector<std::wstring>{L"previous run", L"after"}));
}

// Someone reading the log between two of its entries (support staff, an
// editor, a test polling it) costs the writer a short wait, never an entry.
// The writers go on until the reader has read the log a number of times
// while they wrote, however the machine shares its time among them.
TEST_F(UpdateLogTest, AReaderInALoopInAnotherProcessCostsNoEntry) {
    constexpr int kThreads = 2, kEntries = 200, kReads = 20;
    WriteLog(L"before");
    LogReaderProcess reader(BuildTreePath(LOG_READER_EXE), L"loop", LogPath());
    ASSERT_TRUE(reader.Reading());
    std::atomic<bool> readEnough{false};
    std::vector<std::thread> threads;
    int written[kThreads] = {};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &written, &readEnough] {
            for (int& i = written[t]; i < kEntries || !readEnough; ++i) WriteLog(L"thread %d entry %d", t, i);
        });
    int reads = 0;
    while (reads < kReads && reader.NextRead()) ++reads;
    readEnough = true;
    for (auto& thread : threads) thread.join();
    reader.Stop();
    ASSERT_EQ(reads, kReads) << "the reader ended early";

    const auto messages = LogMessages();
    ASSERT_EQ(messages.size(), static_cast<size_t>(1 + written[0] + written[1]));
    EXPECT_EQ(messages[0], L"before");
    // Each thread's entries in the order it wrote them.
    int next[kThreads] = {};
    for (size_t m = 1; m < messages.size(); ++m) {
        int t = -1, i = -1;
        ASSERT_EQ(swscanf(messages[m].c_str(), L"thread %d entry %d", &t, &i), 2) << Utf8(messages[m]);
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_EQ(i, next[t]++) << "thread " << t;
    }
}

// A reader that keeps the log open costs the entries written meanwhile: the
// first waits the whole wait for it, the next ones only the short wait. Once
// an entry gets in again, the next holder is waited out in full again.
TEST_F(UpdateLogTest, AReaderThatKeepsTheLogOpenCostsOneWholeWait) {
    constexpr int kEntries = 5;
    WriteLog(L"before");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        LogReaderProcess holder(BuildTreePath(LOG_READER_EXE), L"hold", LogPath());
        ASSERT_TRUE(holder.Reading());
        const ULONGLONG started = GetTickCount64();
        WriteLog(L"while held");
        const ULONGLONG first = GetTickCount64() - started;
        for (int i = 1; i < kEntries; ++i) WriteLog(L"while held %d", i);
        const ULONGLONG rest = GetTickCount64() - started - first;
        EXPECT_TRUE(holder.Running());
        EXPECT_GE(first, ULONGLONG{kBusyFileWait}) << "the first entry did not wait for the holder";
        // A whole wait for each would be four of them; a loaded machine adds a little to each short one.
        EXPECT_GE(rest, (kEntries - 1) * ULONGLONG{kBusyFileShortWait});
        EXPECT_LT(rest, 2ULL * kBusyFileWait) << "the entries after the first waited the whole wait again";
        holder.Stop();
        WriteLog(L"after %d", round);
    }
    EXPECT_EQ(LogMessages(), (std::vector<std::wstring>{L"before", L"after 0", L"after 1"}));
}

TEST_F(UpdateLogTest, NewSessionStartsANewLog) {
    WriteLog(L"previous run");
    CVRUpdateUtil session;
    auto messages = LogMessages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(std::count(messages.begin(), messages.end(), L"previous run"), 0);
    EXPECT_EQ(messages[0].rfind(L"GetVSUName:", 0), 0u);
}
