// Time from starting a program to its first visible top-level window of a
// class ("updater": the updater's frames) and title ("-": any title): prints
// seconds=..., then closes the window (UM_FRAME_CANCEL for the updater's
// frames, WM_CLOSE otherwise) and waits for the program to end.
//   FirstWindowBench.exe CLASS TITLE PROGRAM [ARGUMENT...]
#include <windows.h>

#include <cstdio>
#include <string>

#include "BenchSupport.h"
#include "UpdaterUi.h"

namespace {
constexpr UINT kFrameCancel = WM_USER + 3;
}

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) {
        std::printf("usage: FirstWindowBench CLASS TITLE PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    const wchar_t* windowClass = std::wstring(argv[1]) == L"updater" ? updaterui::kFrameClass : argv[1];
    const wchar_t* title = std::wstring(argv[2]) == L"-" ? nullptr : argv[2];
    std::wstring command;
    for (int i = 3; i < argc; ++i) command += (i > 3 ? L" \"" : L"\"") + std::wstring(argv[i]) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const double start = bench::Seconds();
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        std::printf("cannot start the program: %lu\n", GetLastError());
        return 1;
    }
    HWND window = nullptr;
    while (bench::Seconds() - start < 60) {
        window = FindWindowW(windowClass, title);
        if (window && IsWindowVisible(window)) break;
        window = nullptr;
        if (WaitForSingleObject(process.hProcess, 1) == WAIT_OBJECT_0) break;
    }
    const double seconds = bench::Seconds() - start;
    int status = 0;
    if (window) {
        std::printf("seconds=%.3f\n", seconds);
        PostMessageW(window, kFrameCancel, 0, 0);
        PostMessageW(window, WM_CLOSE, 0, 0);
    } else {
        std::printf("no window appeared\n");
        status = 1;
    }
    if (WaitForSingleObject(process.hProcess, 20000) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return status;
}
