#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CVRUpdateDlgBase.h"
#include "CVRUpdateDlgChildBase.h"
#include "FrameTestResources.h"

namespace frametest {

// The frames and inner dialogs that run without an update session.
inline constexpr CVRUpdateUtil* kNoSession = nullptr;

// Runs a function on the frame's own thread, through a sent message.
constexpr UINT kRunOnUi = WM_APP + 40;

// The inner dialog the frames carry until the real ones exist: it counts what
// reaches it and never ends anything.
class TestInner : public CVRUpdateDlgChildBase {
public:
    TestInner() : CVRUpdateDlgChildBase(IDD_TEST_INNER, kNoSession) {}

    void OnFrameClose() override { ++frameCloses; }
    void LayoutControls() override { ++layouts; }
    void LoadTexts() override { ++textLoads; }

    std::atomic<int> frameCloses{0}, layouts{0}, textLoads{0}, commands{0}, keyDowns{0};

    bool PreTranslateMessage(MSG& message) override {
        if (message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN) ++keyDowns;
        return CVRUpdateDlgChildBase::PreTranslateMessage(message);
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_COMMAND) {
            ++commands;
            return 0;
        }
        return CVRUpdateDlgChildBase::WindowProc(message, wParam, lParam);
    }
};

// A concrete frame with the stand-in inner dialog, counting renders, shows
// and the keys offered to it.
template <class Frame>
class FrameProbe : public Frame {
public:
    template <class... Args>
    explicit FrameProbe(Args... args) : Frame(args...) {}

    std::atomic<int> renders{0}, shows{0}, keyDowns{0}, innerCreations{0}, movesEnded{0};
    std::atomic<HWND> window{nullptr};
    RECT innerAtCreation{};  // written on the frame's thread before it is shown
    WORD missingSkin = 0;    // non-zero: a PNG id that the resources lack
    bool realInner = false;  // the frame's own inner dialog instead of the stand-in

    TestInner* Inner() const { return realInner ? nullptr : static_cast<TestInner*>(this->innerDialog.get()); }
    HWND InnerWindow() const { return this->innerDialog ? this->innerDialog->GetSafeHwnd() : nullptr; }
    CTRSButton* Close() {
        if constexpr (requires { this->closeButton; })
            return &this->closeButton;
        else
            return nullptr;
    }
    CTRSStatic& Title() { return this->title; }

protected:
    int OnCreate(CREATESTRUCTW& create) override {
        if (missingSkin) this->skinImageId = missingSkin;
        return Frame::OnCreate(create);
    }
    BOOL OnInitDialog() override {
        const BOOL result = Frame::OnInitDialog();
        window = this->m_hWnd;
        return result;
    }
    void CreateInnerDialog() override {
        ++innerCreations;
        if (realInner)
            Frame::CreateInnerDialog();
        else
            this->EmbedInnerDialog(std::make_unique<TestInner>(), IDD_TEST_INNER);
        if (InnerWindow()) GetWindowRect(InnerWindow(), &innerAtCreation);
    }
    void Render() override {
        ++renders;
        Frame::Render();
    }
    bool PreTranslateMessage(MSG& message) override {
        if (message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN) ++keyDowns;
        return Frame::PreTranslateMessage(message);
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kRunOnUi) {
            (*reinterpret_cast<std::function<void()>*>(lParam))();
            return 0;
        }
        if (message == WM_SHOWWINDOW && wParam) ++shows;
        if (message == WM_EXITSIZEMOVE) ++movesEnded;
        return Frame::WindowProc(message, wParam, lParam);
    }
};

// Drives a frame from a thread of its own while the test's thread runs the
// frame modally: real mouse and keyboard input, and questions answered on the
// frame's thread.
class Driver {
public:
    explicit Driver(const std::atomic<HWND>& window) : m_window(window) {}

    // The frame's window once it has been initialised and shown; null after
    // a minute (a slow machine shows it later, a broken frame never).
    HWND WaitForFrame();
    void OnUi(const std::function<void()>& work);
    template <class T>
    T Ask(const std::function<T()>& question) {
        T answer{};
        OnUi([&] { answer = question(); });
        return answer;
    }
    // Polls (on the frame's thread) until true; false after the time-out,
    // which only a failure reaches.
    bool WaitUntil(const std::function<bool()>& condition, DWORD milliseconds = 30000);
    // Lets the frame's thread work through what is queued.
    void Settle(DWORD milliseconds = 300);

    static void MoveMouse(int x, int y);
    static void LeftDown();
    static void LeftUp();
    static void Key(WORD key, bool withAlt = false);

private:
    const std::atomic<HWND>& m_window;
};

// Runs the frame modally on this thread and the script on a driver thread;
// the script must end the run (UM_FRAME_OK / UM_FRAME_CANCEL). Should the
// script return without doing so, the run is cancelled.
template <class Probe>
INT_PTR RunFrame(Probe& frame, const std::function<void(Driver&)>& script);

RECT WindowRect(HWND window);
POINT TopLeft(HWND window);

// 32-bit BGRA pixels of a rectangle of the screen, top-down.
struct Capture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0xAARRGGBB, alpha not meaningful
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
Capture CaptureScreen(const RECT& area);
// The frame as the user sees it: its inner dialog brought to the front (an
// unmanaged layered frame can come above it) and drawn, then the frame's
// rectangle of the screen.
Capture CaptureFrame(HWND frame, HWND inner);
bool SavePng(const Capture& capture, const std::wstring& path);
// The pixels of a PNG resource of this program, unpremultiplied ARGB.
Capture DecodePngResource(WORD id);
// Where the tests leave their screenshots: "screenshots" beside the program.
std::wstring ScreenshotFolder();

void RunFrameThread(const std::atomic<HWND>& window, const std::function<void(Driver&)>& script,
                    const std::function<INT_PTR()>& run, INT_PTR& result);

template <class Probe>
INT_PTR RunFrame(Probe& frame, const std::function<void(Driver&)>& script) {
    INT_PTR result = 0;
    RunFrameThread(
        frame.window, script, [&] { return frame.DoModal(); }, result);
    return result;
}

}  // namespace frametest
