// VRUpdate.exe itself: the start-up gates and the first frame, with Orvane's
// window (and the updater service's) played by OrvaneWindow.exe. Each test
// runs a copy of the updater in a folder of its own, where it keeps its log.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "TestTree.h"
#include "UpdaterUi.h"
#include "WideText.h"

namespace {
using widetext::Utf16;
using widetext::Utf8;

// Posted across processes to the updater's frame, so the number has to match the one that program
// handles.
constexpr UINT kFrameCancel = WM_USER + 3;
using updaterui::kFrameClass;
using updaterui::kOrvaneClass;

// Owns one child process from start to end. Copying is deleted because two owners would close the
// same handle twice.
class Process {
public:
    Process(const std::wstring& program, const std::wstring& arguments = {}) {
        // The quotes keep a program path with spaces in one piece. CreateProcessW may write into
        // its command line, hence the mutable string.
        std::wstring command = L"\"" + program + L"\" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &m_info))
            CloseHandle(m_info.hThread);
    }
    ~Process() {
        if (!m_info.hProcess) return;
        // A test that stops at a failed assertion can leave the program running, so it is ended by
        // force here.
        if (!Wait(0)) TerminateProcess(m_info.hProcess, 99);
        // TerminateProcess returns before the process is gone, and a running program's file can't
        // be deleted. Waiting here lets TearDown, which runs after the test's locals are
        // destroyed, remove the folder.
        WaitForSingleObject(m_info.hProcess, 5000);
        CloseHandle(m_info.hProcess);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool Started() const { return m_info.hProcess != nullptr; }
    // Zero milliseconds just polls. A timeout gives false, and so does a process that never
    // started, so tests check Started first.
    bool Wait(DWORD milliseconds) const { return WaitForSingleObject(m_info.hProcess, milliseconds) == WAIT_OBJECT_0; }

private:
    PROCESS_INFORMATION m_info{};
};

// Looks at least once, even with a zero timeout, then every 20 ms. A window that exists but is
// still hidden does not count.
HWND WaitForWindow(const wchar_t* windowClass, const wchar_t* title, DWORD milliseconds) {
    const ULONGLONG end = GetTickCount64() + milliseconds;
    do {
        HWND window = FindWindowW(windowClass, title);
        if (window && IsWindowVisible(window)) return window;
        Sleep(20);
    } while (GetTickCount64() < end);
    return nullptr;
}

// Orvane's window, or with a class and title the updater service's.
class Window {
public:
    explicit Window(const std::wstring& arguments = {}) : m_process(BuildTreePath(ORVANE_WINDOW_EXE), arguments) {}
    bool Up(const wchar_t* windowClass, const wchar_t* title) { return WaitForWindow(windowClass, title, 10000); }

private:
    Process m_process;
};

class VRUpdateStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // GetTempPathW ends its result with a backslash, so the name is appended directly. The
        // test's name keeps the folders of different tests apart.
        m_folder = std::wstring(temp) + L"vrupdate-start-" +
                   Utf16(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted earlier run left, so that an old log can't satisfy a check.
        RemoveTestTree(m_folder);
        CreateDirectoryW(m_folder.c_str(), nullptr);
        ASSERT_TRUE(CopyFileW(BuildTreePath(VRUPDATE_EXE).c_str(), Updater().c_str(), FALSE));
    }
    void TearDown() override { RemoveTestTree(m_folder); }

    std::wstring Updater() const { return m_folder + L"\\VRUpdate.exe"; }
    // Update.log as text: UTF-16LE without BOM.
    std::string Log() const {
        const std::string raw = ReadSharedFile(m_folder + L"\\Update.log");
        // Two bytes make one character; an odd last byte is dropped, so 7 bytes give 3 characters.
        return Utf8(std::wstring(reinterpret_cast<const wchar_t*>(raw.data()), raw.size() / 2));
    }

    std::wstring m_folder;
};

TEST_F(VRUpdateStartTest, WithoutOrvanesWindowItLogsAndShowsNothing) {
    Process updater(Updater());
    ASSERT_TRUE(updater.Started());
    bool frameSeen = false;
    // Wait(20) is both the pause and the exit check: 500 rounds allow about 10 seconds. The search
    // has no visibility check, so even a hidden frame counts.
    for (int i = 0; i < 500 && !updater.Wait(20); ++i) frameSeen |= FindWindowW(kFrameClass, nullptr) != nullptr;
    EXPECT_TRUE(updater.Wait(0)) << "the updater should have ended";
    EXPECT_FALSE(frameSeen);
    EXPECT_NE(Log().find("Orvane is not exist"), std::string::npos) << Log();
}

TEST_F(VRUpdateStartTest, BesideTheServiceWindowItBringsThatForwardAndEnds) {
    Window orvane;
    ASSERT_TRUE(orvane.Up(kOrvaneClass, L"Veltrana\u00AE Orvane"));
    // The inner quotes keep the title, which has spaces, a single argument after the class.
    Window service(L"VsuDouble \"Veltrana Software Updater\"");
    ASSERT_TRUE(service.Up(L"VsuDouble", L"Veltrana Software Updater"));
    Process updater(Updater());
    ASSERT_TRUE(updater.Started());
    bool frameSeen = false;
    for (int i = 0; i < 500 && !updater.Wait(20); ++i) frameSeen |= FindWindowW(kFrameClass, nullptr) != nullptr;
    EXPECT_TRUE(updater.Wait(0));
    EXPECT_FALSE(frameSeen);
    EXPECT_NE(Log().find("VSU softwate updater is exist"), std::string::npos) << Log();
}

TEST_F(VRUpdateStartTest, ShowsTheCheckFrameAndASecondStartOnlyBringsItForward) {
    Window orvane;
    ASSERT_TRUE(orvane.Up(kOrvaneClass, L"Veltrana\u00AE Orvane"));
    Process first(Updater());
    ASSERT_TRUE(first.Started());
    // Its title is text 149, the same in every language.
    HWND frame = WaitForWindow(kFrameClass, L"Veltrana Orvane Update", 15000);
    ASSERT_NE(frame, nullptr) << Log();
    RECT r{};
    GetWindowRect(frame, &r);
    EXPECT_EQ(r.right - r.left, 420);
    EXPECT_EQ(r.bottom - r.top, 242);
    // Taken before the second start, as the baseline for the two log checks below.
    const std::string logOfFirst = Log();

    {
        Process second(Updater());
        ASSERT_TRUE(second.Started());
        EXPECT_TRUE(second.Wait(10000)) << "the second start should end by itself";
    }
    const std::string log = Log();
    // Searching backwards from position 0 can only match at the start, so this tests that the old
    // log is a prefix of the new one.
    EXPECT_EQ(log.rfind(logOfFirst, 0), 0u) << "the running updater's log was not kept";
    // The search begins where the old log ended, so only text added since then counts.
    EXPECT_NE(log.find("Still have VRUpdate Win", logOfFirst.size()), std::string::npos) << log;

    // Cancelling the check ends the program without the other frames.
    PostMessageW(frame, kFrameCancel, 0, 0);
    bool otherFrame = false;
    for (int i = 0; i < 1500 && !first.Wait(20); ++i) {  // up to 30 s: slow under a 32-bit emulator
        HWND w = FindWindowW(kFrameClass, nullptr);
        // The check frame may stay up for a while after the cancel, so only a different handle
        // counts.
        otherFrame |= w && w != frame;
    }
    EXPECT_TRUE(first.Wait(0)) << "the updater should end after the cancelled check";
    EXPECT_FALSE(otherFrame);
}

}  // namespace
