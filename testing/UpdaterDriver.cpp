// Drives a running VRUpdate.exe as a user would: finds its windows (frames of
// the updater's class, each with its inner dialog as an owned popup), reads
// their controls, clicks them with real mouse input and captures the screen
// under them. The demo and the gallery run it once per stretch.
//   UpdaterDriver.exe STEP...
// Steps, in order; the first that fails ends the run with exit code 1. A
// control is named as in UpdaterUi.h (update-now, download-bar, ...) or by id:
//   wait:CONTROL[:S]   until an inner dialog shows the control (S seconds, default 60)
//   hidden:CONTROL[:S] until no inner dialog shows the control
//   bar:CONTROL:N[:S]  until the shown progress bar is at N % or more
//   gone[:S]           until no updater window is shown
//   window:CLASS[:S]   until a top-level window of that class is shown
//                      ("orvane": Orvane's)
//   click:CONTROL      a left click in the middle of the shown control
//   texts              prints the texts of the shown inner dialogs' controls
//   shot:PATH          PNG of the updater's windows as they are on the screen
//   download:PATH      follows the download bar, printing each change, and
//                      takes PATH once it is at 40 % or more; until "Install
//                      Now" or "Retry" is shown
//   sleep:MS
// Every line it prints starts with the milliseconds since it started.
// GDI+ needs IStream declared first (the lean windows.h leaves it out).
#include <objidl.h>
#include <windows.h>

#include <commctrl.h>
#include <gdiplus.h>

#include <cstdio>
#include <string>
#include <vector>

#include "MouseClick.h"
#include "PngFile.h"
#include "UpdaterUi.h"
#include "WideText.h"
#include "WindowFront.h"

namespace {
using widetext::Utf8;
using namespace updaterui;

const ULONGLONG kStart = GetTickCount64();

void Say(const std::string& line) {
    std::printf("%7llu ms  %s\n", GetTickCount64() - kStart, line.c_str());
    std::fflush(stdout);
}

std::wstring ClassOf(HWND window) {
    wchar_t name[128] = {};
    GetClassNameW(window, name, 128);
    return name;
}

std::wstring TextOf(HWND window) {
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

bool IsFrame(HWND window) { return _wcsicmp(ClassOf(window).c_str(), kFrameClass) == 0; }

// Shown top-level windows of the updater: frames and their inner dialogs.
struct UpdaterWindows {
    std::vector<HWND> frames, inner;
};

// A function of its own: the 32-bit calling convention of the callback is
// not a lambda's.
BOOL CALLBACK CollectWindow(HWND window, LPARAM parameter) {
    auto& windows = *reinterpret_cast<UpdaterWindows*>(parameter);
    if (!IsWindowVisible(window)) return TRUE;
    if (IsFrame(window)) {
        windows.frames.push_back(window);
    } else if (HWND owner = GetWindow(window, GW_OWNER); owner && IsFrame(owner)) {
        windows.inner.push_back(window);
    }
    return TRUE;
}

UpdaterWindows Find() {
    UpdaterWindows found;
    EnumWindows(&CollectWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

HWND ShownControl(int id) {
    for (HWND dialog : Find().inner) {
        HWND control = GetDlgItem(dialog, id);
        if (control && IsWindowVisible(control)) return control;
    }
    return nullptr;
}

template <typename Condition>
bool Until(double seconds, Condition condition) {
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
    for (;;) {
        if (condition()) return true;
        if (GetTickCount64() > end) return false;
        Sleep(25);
    }
}

std::string Texts() {
    std::string out;
    for (HWND dialog : Find().inner) {
        for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            if (!IsWindowVisible(child)) continue;
            const int id = GetDlgCtrlID(child);
            if (_wcsicmp(ClassOf(child).c_str(), PROGRESS_CLASSW) == 0) {
                out += "\n           " + std::to_string(id) + " bar at " +
                       std::to_string(SendMessageW(child, PBM_GETPOS, 0, 0)) + " %";
                continue;
            }
            const std::wstring text = TextOf(child);
            if (!text.empty()) out += "\n           " + std::to_string(id) + " \"" + Utf8(text) + "\"";
        }
    }
    return out;
}

bool Click(int id) {
    HWND control = ShownControl(id);
    if (!control) return false;
    const POINT middle = mouseclick::Centre(control);
    if (!windowfront::BringToFront(control)) {
        Say("the window of control " + std::to_string(id) + " did not come to the front");
        return false;
    }
    HWND hit = WindowFromPoint(middle);
    // Wine lists a layered frame above its own inner dialog once the frame has
    // drawn itself again, while the screen and the mouse still have the
    // dialog on top: the click reaches the control all the same.
    HWND frame = GetWindow(GetAncestor(control, GA_ROOT), GW_OWNER);
    if (hit != control && !IsChild(control, hit) && hit != frame) {
        Say("control " + std::to_string(id) + " is covered at its middle by a window of class \"" +
            Utf8(hit ? ClassOf(hit) : L"") + "\" (id " + std::to_string(hit ? GetDlgCtrlID(hit) : 0) + ")");
        return false;
    }
    mouseclick::ClickAt(middle, control);
    Say("clicked " + std::to_string(id) + " \"" + Utf8(TextOf(control)) + "\" at " + std::to_string(middle.x) + "," +
        std::to_string(middle.y));
    // The next click may come from the next run of this program, which
    // cannot know of this one: it would make a double click at the same spot.
    Sleep(mouseclick::DoubleClickWait());
    return true;
}

// Every shown inner dialog's frame is shown too: a frame that is switching
// may show its new inner dialog a moment before itself.
bool FramesShown() {
    const UpdaterWindows windows = Find();
    for (HWND dialog : windows.inner)
        if (!IsWindowVisible(GetWindow(dialog, GW_OWNER))) return false;
    return !windows.frames.empty();
}

bool Shot(const std::wstring& path) {
    if (!Until(5, FramesShown)) Say("an inner dialog is shown without its frame");
    const UpdaterWindows windows = Find();
    RECT area{};
    for (const auto* list : {&windows.frames, &windows.inner})
        for (HWND window : *list) {
            RECT rect{};
            GetWindowRect(window, &rect);
            UnionRect(&area, &area, &rect);
        }
    if (IsRectEmpty(&area)) return false;
    // The topmost inner dialog above its frame, as the user sees them; a
    // window just shown may not have drawn its picture and texts yet.
    if (!windows.inner.empty()) {
        if (!windowfront::BringToFront(windows.inner.front())) Say("the inner dialog did not come to the front");
        if (!windowfront::WaitUntilDrawn(windows.inner.front(), area)) Say("the windows did not settle");
    }
    const int width = area.right - area.left, height = area.bottom - area.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY | CAPTUREBLT);
    SelectObject(memory, old);
    bool saved = false;
    {
        Gdiplus::Bitmap image(bitmap, nullptr);
        saved = SaveAsPng(image, path);
    }
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (saved) Say("screenshot " + Utf8(path) + " (" + std::to_string(width) + "x" + std::to_string(height) + ")");
    return saved;
}

bool FollowDownload(const std::wstring& path) {
    int last = -1;
    bool shot = false;
    const bool ended = Until(600, [&] {
        if (ShownControl(kInstall) || ShownControl(kRetry)) return true;
        HWND bar = ShownControl(kDownloadBar);
        const int position = bar ? static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0)) : -1;
        if (position != last && position >= 0) {
            Say("download bar at " + std::to_string(position) + " %");
            last = position;
        }
        if (!shot && position >= 40) shot = Shot(path);
        return false;
    });
    Say(ShownControl(kInstall) ? "download ready" : "download failed");
    return ended;
}

bool Step(const std::wstring& step) {
    std::vector<std::wstring> parts;
    for (size_t start = 0;;) {
        // A path keeps its drive colon: "shot:Z:\x.png".
        const size_t colon = parts.empty() || (parts[0] != L"shot" && parts[0] != L"download") ? step.find(L':', start)
                                                                                               : std::wstring::npos;
        parts.push_back(step.substr(start, colon == std::wstring::npos ? colon : colon - start));
        if (colon == std::wstring::npos) break;
        start = colon + 1;
    }
    const std::wstring& verb = parts[0];
    const auto number = [&](size_t i, double fallback) {
        return parts.size() > i ? _wtof(parts[i].c_str()) : fallback;
    };
    // A control by its name in the table, or by its id.
    const int id = parts.size() > 1 && ControlId(parts[1]) ? ControlId(parts[1]) : static_cast<int>(number(1, 0));
    if (verb == L"wait") {
        if (!Until(number(2, 60), [&] { return ShownControl(id) != nullptr; })) return false;
        Say("control " + std::to_string(id) + " shown:" + Texts());
        return true;
    }
    if (verb == L"hidden") {
        if (!Until(number(2, 60), [&] { return ShownControl(id) == nullptr; })) return false;
        Say("control " + std::to_string(id) + " not shown:" + Texts());
        return true;
    }
    if (verb == L"bar") {
        const int least = static_cast<int>(number(2, 100));
        const auto reached = [&] {
            HWND bar = ShownControl(id);
            return bar && static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0)) >= least;
        };
        if (!Until(number(3, 60), reached)) return false;
        Say("bar " + std::to_string(id) + " at " + std::to_string(least) + " % or more");
        return true;
    }
    if (verb == L"gone") {
        if (!Until(number(1, 60), [] { return Find().frames.empty(); })) return false;
        Say("no updater window left");
        return true;
    }
    if (verb == L"window" && parts.size() >= 2) {
        const auto shown = [&] {
            HWND window = FindWindowW(parts[1] == L"orvane" ? kOrvaneClass : parts[1].c_str(), nullptr);
            return window && IsWindowVisible(window);
        };
        if (!Until(number(2, 60), shown)) return false;
        Say("window of class " + Utf8(parts[1]) + " shown");
        return true;
    }
    if (verb == L"click") return Click(id);
    if (verb == L"texts") {
        Say("texts:" + Texts());
        return true;
    }
    if (verb == L"shot" && parts.size() == 2) return Shot(parts[1]);
    if (verb == L"download" && parts.size() == 2) return FollowDownload(parts[1]);
    if (verb == L"sleep") {
        Sleep(static_cast<DWORD>(number(1, 0)));
        return true;
    }
    Say("unknown step");
    return false;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
    int result = 0;
    for (int i = 1; i < argc && result == 0; ++i) {
        if (!Step(argv[i])) {
            Say("step failed: " + Utf8(argv[i]) + Texts());
            result = 1;
        }
    }
    Gdiplus::GdiplusShutdown(token);
    return result;
}
