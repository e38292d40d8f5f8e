#pragma once
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "WindowFront.h"

// The real mouse, through SendInput, as the tests and the demo's driver move
// and click it.
namespace mouseclick {

namespace detail {
inline void SendMove(int x, int y) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = MulDiv(x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    input.mi.dy = MulDiv(y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &input, sizeof input);
}

inline bool Near(POINT p, int x, int y) { return std::abs(p.x - x) <= 1 && std::abs(p.y - y) <= 1; }
}  // namespace detail

// Moves the pointer and returns once it rests at the spot (within a pixel of
// the scaling). Under a loaded Wine the pointer has been seen to leave the
// spot again by itself (a late report of an earlier place): the move is
// then given again. After two seconds it returns as things are.
inline void MoveTo(int x, int y) {
    detail::SendMove(x, y);
    int resting = 0;
    for (int waited = 0; waited < 2000 && resting < 3; waited += 20) {
        POINT now{};
        GetCursorPos(&now);
        if (detail::Near(now, x, y)) {
            ++resting;
        } else {
            if (resting > 0) detail::SendMove(x, y);
            resting = 0;
        }
        Sleep(20);
    }
}

inline void Button(DWORD flags) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    SendInput(1, &input, sizeof input);
}
inline void LeftDown() { Button(MOUSEEVENTF_LEFTDOWN); }
inline void LeftUp() { Button(MOUSEEVENTF_LEFTUP); }

namespace detail {
// A press or release that carries its spot: it lands there even when the
// pointer has been moved off it meanwhile (see MoveTo).
inline void ButtonAt(DWORD flags, POINT at) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = MulDiv(at.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    input.mi.dy = MulDiv(at.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
    input.mi.dwFlags = flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &input, sizeof input);
}
}  // namespace detail

// Two clicks at one spot within this time make a double click.
inline DWORD DoubleClickWait() { return GetDoubleClickTime() + 100; }

inline POINT Centre(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

namespace detail {
inline POINT lastClick{-1, -1};
inline ULONGLONG lastClickTime = 0;

inline bool Pressed(HWND button) {
    DWORD_PTR state = 0;
    return SendMessageTimeoutW(button, BM_GETSTATE, 0, 0, SMTO_ABORTIFHUNG, 2000, &state) && (state & BST_PUSHED);
}

// A window's middle once it holds still: a message box that has just come
// up may still be placing its buttons.
inline POINT SettledCentre(HWND window) {
    POINT last = Centre(window);
    for (int waited = 0; waited < 1500; waited += 30) {
        Sleep(30);
        const POINT now = Centre(window);
        if (now.x == last.x && now.y == last.y) return now;
        last = now;
    }
    return last;
}

// The top-level windows of the button's process from the top of the
// z-order down (class, visible or not, owner), the foreground window marked:
// what lay over the button when a press went astray.
inline std::string Stacking(HWND button) {
    DWORD process = 0;
    GetWindowThreadProcessId(button, &process);
    std::string text;
    for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner != process) continue;
        char name[64] = "";
        GetClassNameA(w, name, sizeof name);
        char line[160];
        std::snprintf(line, sizeof line, "\n  %p %s %s owner %p%s%s", static_cast<void*>(w), name,
                      IsWindowVisible(w) ? "shown" : "hidden", static_cast<void*>(GetWindow(w, GW_OWNER)),
                      w == GetAncestor(button, GA_ROOT) ? " (the button's)" : "",
                      w == GetForegroundWindow() ? " (foreground)" : "");
        text += line;
    }
    return text;
}

inline bool IsButton(HWND window) {
    wchar_t name[16] = L"";
    return window && GetClassNameW(window, name, 16) && _wcsicmp(name, L"Button") == 0;
}
}  // namespace detail

// A left click at the spot; the press and the release each carry it. A
// window that came up under a mouse at rest has
// had no move from it yet, and then takes no click: the pointer comes onto
// the spot from beside it first. A button shows the press before it acts on
// the release; under a loaded Wine a press now and then goes astray (to the
// frame under the inner dialog, or before the button takes input), so a
// press the button never showed is released and given once more, with the
// button's window in front again, at its middle as it is then; what lay over
// it is printed, to find where such presses go.
inline void ClickAt(POINT at, HWND button = nullptr) {
    if (!detail::IsButton(button)) button = nullptr;
    if (button) at = detail::SettledCentre(button);
    if (at.x == detail::lastClick.x && at.y == detail::lastClick.y) {
        const ULONGLONG since = GetTickCount64() - detail::lastClickTime;
        if (since < DoubleClickWait()) Sleep(static_cast<DWORD>(DoubleClickWait() - since));
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        MoveTo(at.x + 2, at.y + 1);
        Sleep(40);
        MoveTo(at.x, at.y);
        Sleep(80);
        detail::ButtonAt(MOUSEEVENTF_LEFTDOWN, at);
        bool pressed = !button;
        for (int waited = 0; !pressed && waited < 3000; waited += 30) {
            Sleep(30);
            pressed = detail::Pressed(button);
        }
        if (button && !pressed) Sleep(30);
        detail::ButtonAt(MOUSEEVENTF_LEFTUP, at);
        detail::lastClick = at;
        detail::lastClickTime = GetTickCount64();
        if (pressed) return;
        Sleep(600);
        std::fprintf(stderr, "the button did not take the press at %ld,%ld; the windows then:%s\n", at.x, at.y,
                     detail::Stacking(button).c_str());
        // The press may have brought another window of the program forward.
        windowfront::BringToFront(button);
        const POINT now = detail::SettledCentre(button);
        std::fprintf(stderr, "pressing again at %ld,%ld\n", now.x, now.y);
        at = now;
    }
}

}  // namespace mouseclick
