// Orvane's main window as the updater looks for it: class kOrvaneClass,
// title "Veltrana® Orvane". Class and title can be given instead, for the
// updater service's window ("Veltrana Software Updater"). Ends on WM_CLOSE.
//   OrvaneWindow.exe [CLASS TITLE]
#include <windows.h>

#include <shellapi.h>

#include <string>

#include "UpdaterUi.h"

namespace {
LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    std::wstring className = updaterui::kOrvaneClass, title = L"Veltrana\u00AE Orvane";
    int count = 0;
    if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count)) {
        if (count >= 3) {
            className = argv[1];
            title = argv[2];
        }
        LocalFree(argv);
    }
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = className.c_str();
    if (!RegisterClassW(&windowClass)) return 1;
    // Small, in the top left corner: clear of the updater's frames, which
    // are centred on the screen, so that their pictures show the desktop
    // around them.
    HWND window = CreateWindowExW(0, className.c_str(), title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 320,
                                  240, nullptr, nullptr, instance, nullptr);
    if (!window) return 1;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
