#pragma once
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

// Another program's windows brought to the front before a click or a picture.
// Every prefix here makes Wine's windows unmanaged (no window manager waits
// two seconds for each hidden window then); unmanaged, a layered frame that
// draws itself again can come above its own inner dialog on the screen. The
// window that is clicked or pictured is therefore made the foreground window
// first, which puts it on top again.
namespace windowfront {

// Makes the top-level window that holds `window` the foreground window and
// waits until Wine says it is; false after the time-out (a failure: it
// comes at once unless something holds the front).
inline bool BringToFront(HWND window, DWORD milliseconds = 30000) {
    HWND root = GetAncestor(window, GA_ROOT);
    if (!root) return false;
    const ULONGLONG end = GetTickCount64() + milliseconds;
    for (;;) {
        SetForegroundWindow(root);
        // Being the foreground window says nothing about the stacking on the
        // screen (a frame may have come above it since): to the top as well.
        SetWindowPos(root, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        if (GetForegroundWindow() == root) return true;
        if (GetTickCount64() > end) return false;
        Sleep(10);
    }
}

// The screen's pixels in the rectangle, 32 bits each.
inline std::vector<uint32_t> ScreenPixels(const RECT& area) {
    const int width = area.right - area.left, height = area.bottom - area.top;
    std::vector<uint32_t> pixels;
    if (width <= 0 || height <= 0) return pixels;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (memory && bitmap && bits) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY | CAPTUREBLT);
        GdiFlush();
        pixels.resize(static_cast<size_t>(width) * height);
        std::memcpy(pixels.data(), bits, pixels.size() * 4);
        SelectObject(memory, old);
    }
    if (bitmap) DeleteObject(bitmap);
    if (memory) DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return pixels;
}

// Until the window and its controls have nothing left to paint and the
// screen under `area` looks the same twice in a row: a window just shown
// may not have drawn its picture and texts yet. False after the time-out,
// which a slow machine does not reach: only a window that never settles.
inline bool WaitUntilDrawn(HWND window, const RECT& area, DWORD milliseconds = 30000) {
    const auto nothingToPaint = [](HWND w) {
        if (GetUpdateRect(w, nullptr, FALSE)) return false;
        for (HWND child = GetWindow(w, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            if (IsWindowVisible(child) && GetUpdateRect(child, nullptr, FALSE)) return false;
        return true;
    };
    const ULONGLONG end = GetTickCount64() + milliseconds;
    std::vector<uint32_t> last;
    for (;;) {
        // A round trip through the window's thread: what it was told is done.
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &ignored);
        if (nothingToPaint(window)) {
            std::vector<uint32_t> now = ScreenPixels(area);
            if (!now.empty() && now == last) return true;
            last = std::move(now);
        } else {
            last.clear();
        }
        if (GetTickCount64() > end) return false;
        Sleep(40);
    }
}

}  // namespace windowfront
