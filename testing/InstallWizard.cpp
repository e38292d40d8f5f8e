// Stands in for the installer wizard's window, which the updater looks for
// and brings forward. Records what the window is told:
//   InstallWizard.exe RECORD-FILE [--hidden] [SECONDS]
// RECORD-FILE gets "ready" once the window stands in its first state
// (shown, or hidden with --hidden), then one line per message received:
// "show=1/0" (WM_SHOWWINDOW) and "activate=<LOWORD(wParam)>" (WM_ACTIVATE).
// Ends on WM_CLOSE or after SECONDS (default 60).
#include <windows.h>

#include <shellapi.h>

#include <cwchar>
#include <string>

#include "WinHandle.h"

namespace {
const wchar_t kTitle[] = L"Veltrana Orvane - InstallShield Wizard";
const wchar_t kClass[] = L"VROrvaneInstallWizardDouble";

std::wstring g_record;
bool g_recording = false;  // messages from setting up the first state are not recorded

void Append(const std::string& line, bool fresh = false) {
    WinHandle file(CreateFileW(g_record.c_str(), fresh ? GENERIC_WRITE : FILE_APPEND_DATA,
                               FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, fresh ? CREATE_ALWAYS : OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    const std::string text = line + "\n";
    DWORD written = 0;
    if (file) WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SHOWWINDOW:
            if (g_recording) Append(wParam ? "show=1" : "show=0");
            break;
        case WM_ACTIVATE:
            if (g_recording) {
                std::string line = "activate=";
                line += std::to_string(LOWORD(wParam));
                Append(line);
            }
            break;
        case WM_TIMER: DestroyWindow(window); return 0;
        case WM_DESTROY: PostQuitMessage(0); return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

struct Arguments {
    wchar_t** list = nullptr;
    int count = 0;
    Arguments() { list = CommandLineToArgvW(GetCommandLineW(), &count); }
    ~Arguments() { LocalFree(list); }
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;
};
}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    Arguments arguments;
    if (!arguments.list || arguments.count < 2) return 2;
    g_record = arguments.list[1];
    bool hidden = false;
    unsigned long seconds = 60;
    for (int i = 2; i < arguments.count; ++i) {
        if (std::wcscmp(arguments.list[i], L"--hidden") == 0)
            hidden = true;
        else
            seconds = std::wcstoul(arguments.list[i], nullptr, 10);
    }

    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kClass;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    if (!RegisterClassW(&windowClass)) return 3;
    HWND window = CreateWindowExW(0, kClass, kTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 500, 380,
                                  nullptr, nullptr, instance, nullptr);
    if (!window) return 4;
    if (!hidden) {
        ShowWindow(window, SW_SHOWNORMAL);
        UpdateWindow(window);
    }
    // Let the first state settle, so the record holds only what others do afterwards.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Append("ready", true);
    g_recording = true;

    const unsigned long limit = USER_TIMER_MAXIMUM / 1000;
    SetTimer(window, 1, static_cast<UINT>((seconds < limit ? seconds : limit) * 1000), nullptr);
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
