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

TEST(VRUnPackFileResources, StringsIconVersionAndManifest) {
    HMODULE head =
        LoadLibraryExW(HeadPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(head, nullptr);
    wchar_t text[256] = L"";
    LoadStringW(head, 129, text, 256);
    EXPECT_STREQ(text,
                 L"Another installation is in progress. You must complete that installation before starting this one.");
    LoadStringW(head, 130, text, 256);
    EXPECT_STREQ(text, L"Veltrana\u00AE Orvane");
    EXPECT_NE(FindResourceW(head, MAKEINTRESOURCEW(128), RT_GROUP_ICON), nullptr);

    HRSRC manifest = FindResourceW(head, MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_NE(manifest, nullptr);
    const std::string xml(static_cast<const char*>(LockResource(LoadResource(head, manifest))),
                          SizeofResource(head, manifest));
    EXPECT_NE(xml.find("level=\"requireAdministrator\" uiAccess=\"false\""), std::string::npos) << xml;
    FreeLibrary(head);

    DWORD ignored = 0;
    std::vector<char> version(GetFileVersionInfoSizeW(HeadPath().c_str(), &ignored));
    ASSERT_FALSE(version.empty());
    ASSERT_TRUE(GetFileVersionInfoW(HeadPath().c_str(), 0, static_cast<DWORD>(version.size()), version.data()));
    wchar_t* description = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(version.data(), L"\\StringFileInfo\\040904B0\\FileDescription",
                               reinterpret_cast<void**>(&description), &length));
    EXPECT_STREQ(description, L"Veltrana\u00AE Orvane");
}
