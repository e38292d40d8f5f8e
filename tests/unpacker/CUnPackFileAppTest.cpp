/*
 * Checks how the launcher picks a command interpreter, builds its launch request and waits for a
 * child process, then a named mutex and the resources of the built head executable. The first two
 * are called with plain values, so no particular Windows version or process is needed. The wait
 * tests start a real recorder process through StartRecorder and compare both the returned
 * ProcessEnd and the log lines written on the way. They call ResetHeadState first, because the
 * expected messages are compared with the whole log.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>

#include "CNamedMutex.h"
#include "CUnPackFileApp.h"
#include "UnpackTestSupport.h"
#include "WinHandle.h"

using namespace unpacktest;

// Version and WOW64 flag are arguments, so one machine can check combinations it does not have
// itself. The sysnative path is expected only where both conditions hold: major 6 or above and a
// true flag. {5, true} and {6, false} each miss one of them and stay with system32.
TEST(CUnPackFileApp, InterpreterForEveryOsFact) {
    struct Case {
        DWORD major;
        bool wow64;
        const wchar_t* expected;
    } cases[] = {
        {5, false, L"C:\\Windows\\system32\\cmd.exe"},  // 32-bit XP
        {5, true, L"C:\\Windows\\system32\\cmd.exe"},   // 64-bit XP: no sysnative there
        {6, false, L"C:\\Windows\\system32\\cmd.exe"},  // 32-bit Vista and later, or a 64-bit head
        {6, true, L"C:\\Windows\\sysnative\\cmd.exe"}, {10, true, L"C:\\Windows\\sysnative\\cmd.exe"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CUnPackFileApp::ChooseInterpreter(c.major, c.wow64, L"C:\\Windows", L"C:\\Windows\\system32"),
                  c.expected)
            << c.major << " wow64=" << c.wow64;
}

TEST(CUnPackFileApp, LaunchRequestPerMode) {
    const std::wstring folder = L"C:\\T\\unpack\\", log = L"C:\\W\\Temp\\unpack.log";
    // No argument and a single one give the same batch request, so a lone argument is dropped:
    // "ignored" appears nowhere in the result.
    for (const auto& args : {std::vector<std::wstring>{}, std::vector<std::wstring>{L"ignored"}}) {
        const auto r = CUnPackFileApp::BuildRequest(args, folder, L"cmd.exe", log);
        EXPECT_EQ(r.file, L"cmd.exe");
        // The output goes to the log's path with ".txt" appended, so unpack.log becomes
        // unpack.log.txt and the batch output does not mix with the log itself.
        EXPECT_EQ(r.parameters, L"/c run.bat > C:\\W\\Temp\\unpack.log.txt");
        EXPECT_EQ(r.directory, L"");
        EXPECT_EQ(r.show, SW_HIDE);
    }
    // With a program and its arguments, the first one becomes the file and the rest are joined
    // into the parameters. "/s" and "two words" give "/s two words ", where the inner space can no
    // longer be told from a separator.
    const auto r = CUnPackFileApp::BuildRequest({L"C:\\p\\setup.exe", L"/s", L"two words"}, folder, L"cmd.exe", log);
    EXPECT_EQ(r.file, L"C:\\p\\setup.exe");
    EXPECT_EQ(r.parameters, L"/s two words ") << "unquoted, each followed by one space";
    EXPECT_EQ(r.directory, folder);
    EXPECT_EQ(r.show, SW_SHOWNORMAL);
}

namespace {
// The recorder, ending with `code` once `go` exists; the caller owns the handle.
WinHandle StartRecorder(const std::wstring& workspace, DWORD code, const std::wstring& go, DWORD& pid) {
    // Only the program's path is quoted, so a workspace or go path with a space in it would be
    // split into further arguments. The string is not const because CreateProcessW may write into
    // the command line it is given.
    std::wstring commandLine =
        L"\"" + RecorderPath() + L"\" " + workspace + L"\\rec.txt " + std::to_wstring(code) + L" " + go;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(RecorderPath().c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
        return WinHandle();
    // The thread handle is not needed and would leak. The process handle goes on to the caller,
    // and an empty WinHandle stands for a failed start, which callers must check.
    CloseHandle(pi.hThread);
    pid = pi.dwProcessId;
    return WinHandle(pi.hProcess);
}
}  // namespace

TEST(CUnPackFileApp, WaitEndsForAProcessThatReallyExitsWithStillActive) {
    const std::wstring ws = Workspace(L"wait");
    // STILL_ACTIVE is 259, the same value GetExitCodeProcess gives for a process that is still
    // running. A wait that went by the code alone would not end for the first case; exit code 1 is
    // the ordinary case beside it.
    for (DWORD expected : {DWORD(STILL_ACTIVE), DWORD(1)}) {
        ResetHeadState();
        DWORD pid = 0;
        WinHandle process = StartRecorder(ws, expected, L"-", pid);
        ASSERT_TRUE(process);
        const CUnPackFileApp::ProcessEnd end = CUnPackFileApp::WaitForExit(process.Get(), 50);
        EXPECT_TRUE(end.ended);
        EXPECT_TRUE(end.codeKnown);
        EXPECT_EQ(end.code, expected);
        EXPECT_EQ(Messages(), std::vector<std::wstring>{}) << "nothing failed";
    }
}

// A handle that may wait but not read the code: the process is still waited
// for to its end, which is not taken for a code of 259, and the failed call
// is logged once with its code.
TEST(CUnPackFileApp, WaitWithoutTheRightToReadTheCode) {
    const std::wstring ws = Workspace(L"wait-no-code");
    ResetHeadState();
    const std::wstring go = ws + L"\\go";
    DWORD pid = 0;
    WinHandle process = StartRecorder(ws, STILL_ACTIVE, go, pid);
    ASSERT_TRUE(process);
    // SYNCHRONIZE is enough for WaitForSingleObject, but GetExitCodeProcess needs a query right,
    // so it fails with error 5, access denied. The full handle in process is kept for the check at
    // the end.
    WinHandle waitOnly(OpenProcess(SYNCHRONIZE, FALSE, pid));
    ASSERT_TRUE(waitOnly);

    // WaitForExit blocks until the process ends, so it runs on its own thread while this one
    // watches the log and later creates the go file.
    std::future<CUnPackFileApp::ProcessEnd> waiting =
        std::async(std::launch::async, [&] { return CUnPackFileApp::WaitForExit(waitOnly.Get(), 50); });
    const std::wstring failed = L"[CUnPackFileApp::WaitForExit] GetExitCodeProcess failed, error 5";
    auto logged = [&] {
        const auto messages = Messages();
        return std::find(messages.begin(), messages.end(), failed) != messages.end();
    };
    // Gives the other thread up to 600 times 50 ms, about 30 seconds, to log the failed call.
    for (int i = 0; i < 600 && !logged(); ++i) Sleep(50);
    ASSERT_TRUE(logged());
    // A zero timeout just asks for the state. The recorder cannot have ended yet, as its go file
    // does not exist, so a ready result would mean the wait gave up early.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout)
        << "returned while the process still ran";
    // Lets the recorder end. This has to come after the check above, which relies on a running
    // process.
    WriteFile(go, "");

    const CUnPackFileApp::ProcessEnd end = waiting.get();
    // Asks through the full handle without waiting: the process must already be signalled when
    // WaitForExit has returned.
    EXPECT_EQ(WaitForSingleObject(process.Get(), 0), WAIT_OBJECT_0) << "returned before the process ended";
    EXPECT_TRUE(end.ended);
    EXPECT_FALSE(end.codeKnown);
    const auto lines = ReadLog();
    ASSERT_EQ(lines.size(), 1u) << "logged once, not at every poll";
    EXPECT_EQ(lines[0].message, failed);
    EXPECT_EQ(lines[0].error, 5);
}

// No handle at all: neither the code nor the end can be had, and both calls
// are logged with their code.
TEST(CUnPackFileApp, WaitWithoutAHandle) {
    ResetHeadState();
    const CUnPackFileApp::ProcessEnd end = CUnPackFileApp::WaitForExit(nullptr, 50);
    EXPECT_FALSE(end.ended);
    EXPECT_FALSE(end.codeKnown);
    const auto lines = ReadLog();
    // The order of the lines shows the order of the calls: the exit code is asked for first, then
    // the wait is tried. Error 6 is an invalid handle.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message, L"[CUnPackFileApp::WaitForExit] GetExitCodeProcess failed, error 6");
    EXPECT_EQ(lines[0].error, 6);
    EXPECT_EQ(lines[1].message, L"[CUnPackFileApp::WaitForExit] WaitForSingleObject failed, error 6");
    EXPECT_EQ(lines[1].error, 6);
}

TEST(CNamedMutex, SecondHolderSeesTheFirst) {
    const wchar_t* name = L"Local\\vrtest-guard-{5E0C1B7A-2F44-4D1B-9C1E-0A6B4E3F2D11}";
    {
        CNamedMutex first(name);
        EXPECT_FALSE(first.AlreadyExists());
        // The first holder is still in scope, so the name exists when the second one opens it.
        CNamedMutex second(name);
        EXPECT_TRUE(second.AlreadyExists());
        EXPECT_EQ(second.GetCreateError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
        second.Create(name);  // recreating closes the old handle first
        EXPECT_TRUE(second.AlreadyExists());
    }
    // Windows removes a named mutex when its last handle closes. Both holders went out of scope
    // with the block above, so the same name counts as new again.
    CNamedMutex again(name);
    EXPECT_FALSE(again.AlreadyExists()) << "released with its holders";
    CNamedMutex unnamed;
    EXPECT_FALSE(unnamed.AlreadyExists());
}

TEST(VRUnPackFileResources, StringsIconVersionAndManifest) {
    // Mapped as data, the executable does not run any code and can be read whatever its bitness.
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
    // A resource is not null-terminated, so the text is taken with its size. It is copied into the
    // string because the resource memory is gone after FreeLibrary.
    const std::string xml(static_cast<const char*>(LockResource(LoadResource(head, manifest))),
                          SizeofResource(head, manifest));
    EXPECT_NE(xml.find("level=\"requireAdministrator\" uiAccess=\"false\""), std::string::npos) << xml;
    FreeLibrary(head);

    DWORD ignored = 0;
    // A size of 0 means that the file has no version resource, which the assertion below catches
    // before data() is used.
    std::vector<char> version(GetFileVersionInfoSizeW(HeadPath().c_str(), &ignored));
    ASSERT_FALSE(version.empty());
    ASSERT_TRUE(GetFileVersionInfoW(HeadPath().c_str(), 0, static_cast<DWORD>(version.size()), version.data()));
    wchar_t* description = nullptr;
    UINT length = 0;
    // The block name is made of language 0409, US English, and code page 04B0, which is 1200 for
    // Unicode. The returned pointer leads into the version buffer, so that buffer must outlive its
    // use.
    ASSERT_TRUE(VerQueryValueW(version.data(), L"\\StringFileInfo\\040904B0\\FileDescription",
                               reinterpret_cast<void**>(&description), &length));
    EXPECT_STREQ(description, L"Veltrana\u00AE Orvane");
}
