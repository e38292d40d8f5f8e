#include <gtest/gtest.h>

#include "CNamedMutex.h"
#include "CUnPackFileApp.h"
#include "UnpackTestSupport.h"

using namespace unpacktest;

TEST(CUnPackFileApp, InterpreterForEveryOsFact) {
    struct Case {
        DWORD major;
        bool wow64;
        const wchar_t* expected;
    } cases[] = {
        {5, false, L"cmd.exe"},  // 32-bit XP
        {5, true, L"cmd.exe"},   // 64-bit XP: no sysnative there
        {6, false, L"cmd.exe"},  // 32-bit Vista and later, or a 64-bit head
        {6, true, L"C:\\Windows\\sysnative\\cmd.exe"},
        {10, true, L"C:\\Windows\\sysnative\\cmd.exe"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CUnPackFileApp::ChooseInterpreter(c.major, c.wow64, L"C:\\Windows"), c.expected)
            << c.major << " wow64=" << c.wow64;
}

TEST(CUnPackFileApp, LaunchRequestPerMode) {
    const std::wstring folder = L"C:\\T\\unpack\\", log = L"C:\\W\\Temp\\unpack.log";
    for (const auto& args : {std::vector<std::wstring>{}, std::vector<std::wstring>{L"ignored"}}) {
        const auto r = CUnPackFileApp::BuildRequest(args, folder, L"cmd.exe", log);
        EXPECT_EQ(r.file, L"cmd.exe");
        EXPECT_EQ(r.parameters, L"/c run.bat > C:\\W\\Temp\\unpack.log.txt");
        EXPECT_EQ(r.directory, L"");
        EXPECT_EQ(r.show, SW_HIDE);
    }
    const auto r = CUnPackFileApp::BuildRequest({L"C:\\p\\setup.exe", L"/s", L"two words"}, folder, L"cmd.exe", log);
    EXPECT_EQ(r.file, L"C:\\p\\setup.exe");
    EXPECT_EQ(r.parameters, L"/s two words ") << "unquoted, each followed by one space";
    EXPECT_EQ(r.directory, folder);
    EXPECT_EQ(r.show, SW_SHOWNORMAL);
}

TEST(CUnPackFileApp, WaitEndsForAProcessThatReallyExitsWithStillActive) {
    const std::wstring ws = Workspace(L"wait");
    for (DWORD expected : {DWORD(STILL_ACTIVE), DWORD(1)}) {
        const std::wstring commandLine =
            L"\"" + RecorderPath() + L"\" " + ws + L"\\rec.txt " + std::to_wstring(expected);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        std::wstring mutableLine = commandLine;
        ASSERT_TRUE(CreateProcessW(RecorderPath().c_str(), mutableLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &si, &pi));
        EXPECT_EQ(CUnPackFileApp::WaitForExit(pi.hProcess, 50), expected);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
}

TEST(CNamedMutex, SecondHolderSeesTheFirst) {
    const wchar_t* name = L"Local\\vrtest-guard-{5E0C1B7A-2F44-4D1B-9C1E-0A6B4E3F2D11}";
    {
        CNamedMutex first(name);
        EXPECT_FALSE(first.AlreadyExists());
        CNamedMutex second(name);
        EXPECT_TRUE(second.AlreadyExists());
        EXPECT_EQ(second.GetCreateError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
        second.Create(name);  // recreating closes the old handle first
        EXPECT_TRUE(second.AlreadyExists());
    }
    CNamedMutex again(name);
    EXPECT_FALSE(again.AlreadyExists()) << "released with its holders";
    CNamedMutex unnamed;
    EXPECT_FALSE(unnamed.AlreadyExists());
}
