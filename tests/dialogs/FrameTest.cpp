/*
 * Runs the updater's frame windows for real and checks their geometry, dragging, drawing, close
 * button, key handling and failure logging. A test makes a FrameProbe and passes RunFrame a
 * function that waits for the window, lets it settle, acts on it and finally posts UM_FRAME_OK or
 * UM_FRAME_CANCEL, which ends the run and decides its result. Work on the frame's own objects goes
 * through the driver's Ask and OnUi, while mouse and key input is simulated from outside. Results
 * are collected in locals and are mostly judged after the run has ended.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CVRUpdateDlg.h"
#include "CVRUpdateDlgAskExit.h"
#include "CVRUpdateDlgDownLoad.h"
#include "CVRUpdateDlgVerInfo.h"
#include "ControlsTestSupport.h"
#include "DpiSize.h"
#include "FrameTestSupport.h"
#include "UpdateWindowClass.h"
#include "UpdaterTestSupport.h"

using namespace frametest;

namespace {

// The window class is registered once, before the first test creates a frame from it.
class FrameTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterUpdateWindowClass(GetModuleHandleW(nullptr)); }
};

struct Offset {
    int x, y, width, height;
    bool operator==(const Offset&) const = default;
};

// Both rectangles must be in the same coordinates. An inner dialog at 183, 170 in a frame at 150,
// 120 gives 33, 50; the size is carried over unchanged.
Offset Relative(const RECT& inner, const RECT& frame) {
    return {inner.left - frame.left, inner.top - frame.top, inner.right - inner.left, inner.bottom - inner.top};
}

// The same text serves the expectations and the geometry file. Four ints of at most 11 characters
// and three separators fit in the buffer.
std::string Describe(const Offset& o) {
    char text[64];
    std::snprintf(text, sizeof text, "%d,%d %dx%d", o.x, o.y, o.width, o.height);
    return text;
}

// A point of the panel that is neither the inner dialog nor a control.
constexpr POINT kPanelPoint{50, 35};

// Drags the window at its point `grab` (window coordinates) by dx, dy.
void Drag(HWND window, POINT grab, int dx, int dy) {
    // Worked out once, before the button goes down: the window moves during the drag, and targets
    // taken from its current corner would run away with it.
    const POINT start{TopLeft(window).x + grab.x, TopLeft(window).y + grab.y};
    Driver::MoveMouse(start.x, start.y);
    Sleep(100);
    Driver::LeftDown();
    Sleep(100);
    for (int step = 1; step <= 4; ++step) {
        // Multiplying before dividing makes the last step land exactly on the full distance: dx =
        // 60 gives 15, 30, 45 and 60.
        Driver::MoveMouse(start.x + dx * step / 4, start.y + dy * step / 4);
        Sleep(60);
    }
    Driver::LeftUp();
    Sleep(200);
}

struct FrameGeometry {
    std::string name;
    SIZE window{};
    Offset inner{};
    std::vector<Offset> innerControls;
};

template <class Probe>
FrameGeometry MeasureFrame(Probe& frame, const char* name) {
    // Filled by the driver function while the frame runs. If the window never appears, the sizes
    // stay 0 and the caller's comparison with the skin sizes fails.
    FrameGeometry geometry;
    geometry.name = name;
    const INT_PTR result = RunFrame(frame, [&](Driver& d) {
        HWND window = d.WaitForFrame();
        if (!window) return;
        d.Settle();
        const RECT r = WindowRect(window);
        geometry.window = {r.right - r.left, r.bottom - r.top};
        // Uses the rectangle the inner dialog had at its creation, because it can grow later: the
        // dragging test finds it 147 high after a move instead of 132.
        geometry.inner = Relative(frame.innerAtCreation, r);
        HWND inner = d.Ask<HWND>([&] { return frame.Inner()->GetSafeHwnd(); });
        for (HWND c = GetWindow(inner, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            geometry.innerControls.push_back(Relative(WindowRect(c), WindowRect(inner)));
        // A picture of each frame for people to look at, at the usual DPI.
        if (ScreenDpiX() == 96)
            SavePng(CaptureFrame(window, inner),
                    ScreenshotFolder() + L"\\frame-" + std::wstring(name, name + strlen(name)) + L".png");
        PostMessageW(window, UM_FRAME_OK, 0, 0);
    });
    EXPECT_EQ(result, IDOK) << name;
    return geometry;
}

}  // namespace

// Sizes and places at whatever DPI this display has; the DPI script compares
// the pixels written to VR_GEOMETRY_OUT at 96 and 144 DPI.
TEST_F(FrameTest, GeometryForThisDisplay) {
    // The order of the blocks must match the list of skins below, which is compared index by
    // index. Each block destroys its probe before the next frame is made.
    std::vector<FrameGeometry> frames;
    {
        FrameProbe<CVRUpdateDlg> frame(kNoSession);
        frames.push_back(MeasureFrame(frame, "check"));
    }
    {
        FrameProbe<CVRUpdateDlgVerInfo> frame(kNoSession);
        frames.push_back(MeasureFrame(frame, "version"));
    }
    {
        FrameProbe<CVRUpdateDlgDownLoad> frame(kNoSession);
        frames.push_back(MeasureFrame(frame, "download"));
    }
    {
        FrameProbe<CVRUpdateDlg> owner(kNoSession);
        // Added empty before the run so that the nested driver can fill it through back(). If the
        // exit frame never shows, the entry still counts but its name stays empty and the
        // comparison fails.
        frames.push_back(FrameGeometry{});
        RunFrame(owner, [&](Driver& d) {
            HWND window = d.WaitForFrame();
            if (!window) return;
            // The exit question runs inside the run of the frame that asks.
            d.OnUi([&] {
                FrameProbe<CVRUpdateDlgAskExit> exit(window, kNoSession);
                std::atomic<HWND>& exitWindow = exit.window;
                // DoModal below keeps the calling thread busy until the exit frame ends, so
                // another thread has to wait for that window, measure it and post the message that
                // closes it.
                std::thread closer([&] {
                    Driver e(exitWindow);
                    if (HWND w = e.WaitForFrame()) {
                        e.Settle();
                        const RECT r = WindowRect(w);
                        frames.back().name = "exit";
                        frames.back().window = {r.right - r.left, r.bottom - r.top};
                        frames.back().inner = Relative(exit.innerAtCreation, r);
                        if (ScreenDpiX() == 96)
                            SavePng(CaptureFrame(w, e.Ask<HWND>([&] { return exit.InnerWindow(); })),
                                    ScreenshotFolder() + L"\\frame-exit.png");
                        PostMessageW(w, UM_FRAME_OK, 0, 0);
                    }
                });
                exit.DoModal();
                // The thread uses the exit probe by reference, so it must be finished before the
                // probe goes out of scope.
                closer.join();
            });
            PostMessageW(window, UM_FRAME_OK, 0, 0);
        });
    }

    const std::vector<std::pair<const char*, SIZE>> skins{
        {"check", {420, 242}}, {"version", {524, 342}}, {"download", {420, 242}}, {"exit", {420, 207}}};
    ASSERT_EQ(frames.size(), skins.size());
    for (size_t i = 0; i < skins.size(); ++i) {
        EXPECT_EQ(frames[i].name, skins[i].first);
        EXPECT_EQ(frames[i].window.cx, skins[i].second.cx) << skins[i].first;
        EXPECT_EQ(frames[i].window.cy, skins[i].second.cy) << skins[i].first;
    }
    EXPECT_EQ(Describe(frames[0].inner), "33,50 357x132");
    EXPECT_EQ(Describe(frames[1].inner), "37,65 445x215");
    EXPECT_EQ(Describe(frames[2].inner), "33,50 357x132");
    EXPECT_EQ(Describe(frames[3].inner), "33,50 357x97");

    if (const char* out = std::getenv("VR_GEOMETRY_OUT")) {
        FILE* file = std::fopen(out, "w");
        ASSERT_NE(file, nullptr);
        std::fprintf(file, "display_dpi=%d\n", ScreenDpiX());
        for (const FrameGeometry& f : frames) {
            std::fprintf(file, "%s window=%ldx%ld inner=%s\n", f.name.c_str(), f.window.cx, f.window.cy,
                         Describe(f.inner).c_str());
            // The exit frame adds no lines here, as its controls are not measured.
            for (const Offset& c : f.innerControls)
                std::fprintf(file, "%s control=%s\n", f.name.c_str(), Describe(c).c_str());
        }
        std::fclose(file);
    }
}

TEST_F(FrameTest, DraggingMovesTheInnerDialogAlongAndGivesItsExtension) {
    FrameProbe<CVRUpdateDlg> frame(kNoSession);
    RECT before{}, after{}, innerAfter{};
    std::wstring title, windowClass;
    bool icons = false, hiddenTogether = false, shownTogether = false;
    const INT_PTR result = RunFrame(frame, [&](Driver& d) {
        HWND window = d.WaitForFrame();
        if (!window) return;
        d.Settle();
        // How a second start of the updater finds this one, and its icons.
        wchar_t text[128] = {};
        GetWindowTextW(window, text, 128);
        title = text;
        GetClassNameW(window, text, 128);
        windowClass = text;
        // The three ways Windows asks for a window's icon; each has to answer with a handle.
        icons = SendMessageW(window, WM_GETICON, ICON_BIG, 0) && SendMessageW(window, WM_GETICON, ICON_SMALL, 0) &&
                SendMessageW(window, WM_QUERYDRAGICON, 0, 0);
        before = WindowRect(window);
        Drag(window, kPanelPoint, 60, 40);
        // The move follows the mouse step by step: its end is where it stays.
        d.WaitUntil([&] { return frame.movesEnded.load() == 1; });
        after = WindowRect(window);
        HWND inner = d.Ask<HWND>([&] { return frame.Inner()->GetSafeHwnd(); });
        innerAfter = WindowRect(inner);
        // The inner dialog is shown and hidden with its frame.
        d.OnUi([&] { ShowWindow(window, SW_HIDE); });
        hiddenTogether = !IsWindowVisible(window) && !IsWindowVisible(inner);
        d.OnUi([&] { ShowWindow(window, SW_SHOW); });
        shownTogether = IsWindowVisible(window) && IsWindowVisible(inner);
        PostMessageW(window, UM_FRAME_OK, 0, 0);
    });
    EXPECT_EQ(result, IDOK);
    // Centred on the work area by the window's own size.
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // With a work area 1024 wide starting at 0, a window 420 wide belongs at (1024 - 420) / 2 =
    // 302.
    EXPECT_EQ(before.left, work.left + (work.right - work.left - 420) / 2);
    EXPECT_EQ(before.top, work.top + (work.bottom - work.top - 242) / 2);
    EXPECT_EQ(Describe(Relative(frame.innerAtCreation, before)), "33,50 357x132");
    EXPECT_EQ(after.left - before.left, 60);
    EXPECT_EQ(after.top - before.top, 40);
    // Same place in the frame as before the move, but 15 pixels higher than the 132 at creation.
    EXPECT_EQ(Describe(Relative(innerAfter, after)), "33,50 357x147");
    EXPECT_EQ(title, L"Veltrana Orvane Update");
    // Window class names are compared without regard to case, as Windows itself does.
    EXPECT_EQ(_wcsicmp(windowClass.c_str(), kUpdateWindowClass), 0);
    EXPECT_TRUE(icons) << "big, small and drag icon";
    EXPECT_TRUE(hiddenTogether);
    EXPECT_TRUE(shownTogether);
}

TEST_F(FrameTest, LayeredPictureIsTheSkinBlendedOverWhatIsBeneath) {
    const Capture skin = DecodePngResource(129);
    ASSERT_EQ(skin.width, 420);
    const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    // Wine without a compositing manager shows a layered window's colours as
    // blended over black, whatever lies beneath; here the root window is
    // beneath, and it is black.
    const Capture beneath = CaptureScreen(screen);
    FrameProbe<CVRUpdateDlg> frame(kNoSession);
    Capture shot;
    RECT where{}, inner{}, title{}, close{};
    POINT client{};  // the client area's origin: the controls are drawn at their client positions
    RunFrame(frame, [&](Driver& d) {
        HWND window = d.WaitForFrame();
        if (!window) return;
        d.Settle();
        where = WindowRect(window);
        inner = WindowRect(d.Ask<HWND>([&] { return frame.Inner()->GetSafeHwnd(); }));
        title = WindowRect(d.Ask<HWND>([&] { return frame.Title().GetSafeHwnd(); }));
        close = WindowRect(d.Ask<HWND>([&] { return frame.Close()->GetSafeHwnd(); }));
        ClientToScreen(window, &client);
        shot = CaptureFrame(window, d.Ask<HWND>([&] { return frame.InnerWindow(); }));
        PostMessageW(window, UM_FRAME_CANCEL, 0, 0);
    });
    // The loop below reads both pictures with one pair of coordinates, so their sizes must agree
    // before it starts.
    ASSERT_EQ(shot.width, skin.width);
    ASSERT_EQ(shot.height, skin.height);

    auto channel = [](uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); };
    // Takes a point of the picture and a rectangle on the screen; `where` shifts the point to
    // screen coordinates. The right and bottom edges are outside.
    auto inside = [&](const RECT& r, int x, int y) {
        return x + where.left >= r.left && x + where.left < r.right && y + where.top >= r.top &&
               y + where.top < r.bottom;
    };
    // Where the title and the close button are drawn in the picture.
    auto drawn = [&](const RECT& r) {
        return RECT{r.left - client.x + where.left, r.top - client.y + where.top, r.right - client.x + where.left,
                    r.bottom - client.y + where.top};
    };
    title = drawn(title);
    close = drawn(close);
    int compared = 0, worst = 0, partlyTransparent = 0, titleInk = 0;
    std::string worstAt;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const uint32_t s = skin.At(x, y), b = beneath.At(x + where.left, y + where.top), got = shot.At(x, y);
            const int alpha = channel(s, 24);
            int deviation = 0;
            for (int shift : {0, 8, 16}) {
                // Ordinary alpha blending for one channel, with 127 added to round the division. A
                // skin value of 200 with alpha 128 over black gives (25600 + 127) / 255 = 100;
                // with alpha 255 it stays 200.
                const int expected = (channel(s, shift) * alpha + channel(b, shift) * (255 - alpha) + 127) / 255;
                deviation = std::max(deviation, std::abs(channel(got, shift) - expected));
            }
            // The inner dialog and the close button draw pictures of their own, so the skin says
            // nothing about these pixels.
            if (inside(inner, x, y) || inside(close, x, y)) continue;
            if (inside(title, x, y)) {
                // Title pixels are only counted: a channel off by more than 80 is taken as part of
                // a letter, which leaves out faint edge pixels.
                titleInk += deviation > 80;
                continue;
            }
            ++compared;
            partlyTransparent += alpha > 0 && alpha < 255;
            if (deviation > worst) {
                worst = deviation;
                worstAt = "at " + std::to_string(x) + "," + std::to_string(y) + ": skin " + controlstest::Hex(s) +
                          ", beneath " + controlstest::Hex(b) + ", on screen " + controlstest::Hex(got);
            }
        }
    EXPECT_EQ(Describe(Relative(title, where)), "110,30 210x35");
    EXPECT_EQ(Describe(Relative(close, where)), "360,26 28x22");
    // Guards the comparison itself: a small worst difference would mean little if most pixels had
    // been skipped.
    EXPECT_GT(compared, 40000);
    EXPECT_GT(partlyTransparent, 5000) << "the skin has a shadow ramp";
    // Allows a difference of 3 in 255 per channel for rounding in the blending.
    EXPECT_LE(worst, 3) << "largest difference from the skin over what was beneath, " << worstAt;
    EXPECT_GT(titleInk, 100) << "title pixels that differ clearly from the skin";
    SavePng(shot, ScreenshotFolder() + L"\\layered-check.png");
}

TEST_F(FrameTest, CloseButtonShowsItsStatesWithOneRenderEach) {
    FrameProbe<CVRUpdateDlg> frame(kNoSession);
    struct Step {
        std::string what;
        // The slot is the picture shown: 0 normal, 1 disabled, 2 hover, 3 pressed. Both counts are
        // running totals since the frame settled.
        int slot, renders, frameCloses;
    };
    std::vector<Step> steps;
    const INT_PTR result = RunFrame(frame, [&](Driver& d) {
        HWND window = d.WaitForFrame();
        if (!window) return;
        d.Settle();
        CTRSButton& button = *frame.Close();
        const RECT r = WindowRect(d.Ask<HWND>([&] { return button.GetSafeHwnd(); }));
        const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        const POINT outside{TopLeft(window).x + kPanelPoint.x, TopLeft(window).y + kPanelPoint.y};
        // The frame has already rendered while it came up, so the steps count from here.
        const int baseRenders = frame.renders.load();
        // Waits for the wanted slot first and then reads everything afresh, so a step that never
        // gets there is recorded with the slot it really has.
        auto record = [&](const std::string& what, int wantedSlot) {
            d.WaitUntil([&] { return button.CurrentSlot() == wantedSlot; });
            // A render too many would come about now.
            d.Settle(200);
            steps.push_back({what, d.Ask<int>([&] { return button.CurrentSlot(); }), frame.renders.load() - baseRenders,
                             frame.Inner()->frameCloses.load()});
        };
        Driver::MoveMouse(centre.x, centre.y);
        record("rest on it", 2);
        Driver::LeftDown();
        record("hold the button", 3);
        Driver::LeftUp();
        record("release on it", 2);
        Driver::MoveMouse(outside.x, outside.y);
        record("leave", 0);
        Driver::MoveMouse(centre.x, centre.y);
        record("rest again", 2);
        Driver::LeftDown();
        record("hold again", 3);
        // Leaving with the button held and releasing outside must cancel the click: the expected
        // row has one more render but no further close command.
        Driver::MoveMouse(outside.x, outside.y);
        Sleep(200);
        Driver::LeftUp();
        record("move out held, release", 0);
        // The text becomes part of the step's name, so a flag that is still set makes the name
        // comparison fail and says why.
        steps.back().what += d.Ask<bool>([&] { return button.pressed || button.hover; }) ? " (flags left set)" : "";
        // Comes last, because a disabled window gets no mouse input and the steps before it need
        // the mouse.
        d.OnUi([&] { EnableWindow(button.GetSafeHwnd(), FALSE); });
        record("disabled", 1);
        PostMessageW(window, UM_FRAME_CANCEL, 0, 0);
    });
    EXPECT_EQ(result, IDCANCEL);
    // Each row adds one render to the one before. Only the release on the button adds a close
    // command, which takes that count from 0 to 1 for the rest of the list.
    const std::vector<Step> expected{{"rest on it", 2, 1, 0},
                                     {"hold the button", 3, 2, 0},
                                     {"release on it", 2, 3, 1},
                                     {"leave", 0, 4, 1},
                                     {"rest again", 2, 5, 1},
                                     {"hold again", 3, 6, 1},
                                     {"move out held, release", 0, 7, 1},
                                     {"disabled", 1, 8, 1}};
    ASSERT_EQ(steps.size(), expected.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].what, expected[i].what);
        EXPECT_EQ(steps[i].slot, expected[i].slot) << expected[i].what;
        EXPECT_EQ(steps[i].renders, expected[i].renders) << expected[i].what << ": renders since the first";
        EXPECT_EQ(steps[i].frameCloses, expected[i].frameCloses)
            << expected[i].what << ": close commands to the inner dialog";
    }
}

TEST_F(FrameTest, KeysDoNothingInTheFrameOrItsInnerDialog) {
    FrameProbe<CVRUpdateDlg> frame(kNoSession);
    bool stillUp = false;
    // Starting at -1 makes the checks for 0 fail if the driver function never got as far as
    // reading the counts.
    int commands = -1, closes = -1;
    const INT_PTR result = RunFrame(frame, [&](Driver& d) {
        HWND window = d.WaitForFrame();
        if (!window) return;
        d.Settle();
        // Five key-down messages each time (Escape, Enter, Space, Alt, F4) reach
        // `offered`; what they might set off would come about as late.
        auto press = [&](const std::atomic<int>& offered) {
            const int before = offered.load();
            Driver::Key(VK_ESCAPE);
            Driver::Key(VK_RETURN);
            Driver::Key(VK_SPACE);
            Driver::Key(VK_F4, true);
            d.WaitUntil([&] { return offered.load() - before >= 5; });
            d.Settle(300);
        };
        // The close button has the focus after initialisation; then the inner dialog's OK button.
        d.OnUi([&] {
            // Simulated keys go to the foreground window, so the frame is brought there before the
            // focus is set.
            SetForegroundWindow(window);
            SetFocus(frame.Close()->GetSafeHwnd());
        });
        press(frame.keyDowns);
        // The hardest place for the inner dialog: Enter or Space on a focused OK button would
        // normally press it.
        d.OnUi([&] { SetFocus(GetDlgItem(frame.Inner()->GetSafeHwnd(), IDOK)); });
        press(frame.Inner()->keyDowns);
        stillUp = IsWindow(window) && IsWindowVisible(window);
        commands = frame.Inner()->commands.load();
        closes = frame.Inner()->frameCloses.load();
        PostMessageW(window, UM_FRAME_OK, 0, 0);
    });
    // Had Escape or Enter ended the dialog by itself, the run would not have lasted until the
    // posted message.
    EXPECT_EQ(result, IDOK) << "only the posted UM_FRAME_OK ends the run";
    EXPECT_TRUE(stillUp);
    EXPECT_EQ(commands, 0) << "commands that reached the inner dialog";
    EXPECT_EQ(closes, 0);
    // Escape, Enter, Space, Alt and F4 must have reached each dialog to be discarded there.
    EXPECT_GE(frame.keyDowns.load(), 5);
    ASSERT_NE(frame.Inner(), nullptr);
    EXPECT_GE(frame.Inner()->keyDowns.load(), 5);
}

TEST_F(FrameTest, ExitFrameCoversTheOwnersCornerAndStaysPut) {
    // Placed at a known corner and larger than the exit frame, so the position expected below
    // comes from the owner and not from centring.
    HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP | WS_VISIBLE, 150, 120, 600, 400, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(owner, nullptr);
    FrameProbe<CVRUpdateDlgAskExit> frame(owner, kNoSession);
    RECT first{}, afterDrag{};
    const INT_PTR result = RunFrame(frame, [&](Driver& d) {
        HWND window = d.WaitForFrame();
        if (!window) return;
        d.Settle();
        first = WindowRect(window);
        Drag(window, kPanelPoint, 60, 40);
        // There is no end of a move to wait for here, since none is expected; a fixed pause has to
        // do.
        d.Settle();
        afterDrag = WindowRect(window);
        PostMessageW(window, UM_FRAME_OK, 0, 0);
    });
    DestroyWindow(owner);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(first.left, 150);
    EXPECT_EQ(first.top, 120);
    EXPECT_EQ(first.right - first.left, 420);
    EXPECT_EQ(first.bottom - first.top, 207);
    EXPECT_EQ(afterDrag.left, first.left);
    EXPECT_EQ(afterDrag.top, first.top);
}

TEST_F(FrameTest, MissingSkinFailsTheRunAndShowsNothing) {
    FrameProbe<CVRUpdateDlg> frame(kNoSession);
    // Must be set before DoModal, which loads the skin. No driver is needed, as no window is
    // expected to appear and the call returns by itself.
    frame.missingSkin = 4242;
    EXPECT_EQ(frame.DoModal(), -1);
    EXPECT_EQ(frame.shows.load(), 0);
    EXPECT_EQ(frame.innerCreations.load(), 0);
    EXPECT_EQ(frame.renders.load(), 0);
    // Looks for the class on the whole desktop, so another window of that class open at the same
    // time would also fail this.
    EXPECT_EQ(FindWindowW(kUpdateWindowClass, nullptr), nullptr);
}

// The skin with the title is kept between renders; a title that changed is
// drawn anew at the next render.
TEST_F(FrameTest, ARenderShowsATitleThatChanged) {
    FrameProbe<CVRUpdateDlg> frame(kNoSession);
    Capture before, after, again;
    RECT title{};
    RunFrame(frame, [&](Driver& d) {
        HWND window = d.WaitForFrame();
        if (!window) return;
        d.Settle();
        title = WindowRect(d.Ask<HWND>([&] { return frame.Title().GetSafeHwnd(); }));
        POINT client{};
        ClientToScreen(window, &client);
        const RECT where = WindowRect(window);
        // As in the layered picture test: moves the rectangle from the title's client position to
        // where it is drawn, counted from the window's corner.
        OffsetRect(&title, where.left - client.x, where.top - client.y);
        before = CaptureScreen(title);
        d.OnUi([&] {
            frame.Title().text = L"Another title";
            frame.RequestRender(nullptr);
        });
        // The screen shows a new picture a moment after the render.
        d.WaitUntil([&] { return (after = CaptureScreen(title)).pixels != before.pixels; });
        d.OnUi([&] { frame.RequestRender(nullptr); });
        d.Settle(200);
        again = CaptureScreen(title);
        PostMessageW(window, UM_FRAME_OK, 0, 0);
    });
    // Without a window all three captures would be empty, and the last check would pass on
    // nothing.
    ASSERT_FALSE(before.pixels.empty());
    EXPECT_NE(before.pixels, after.pixels) << "the new title is drawn";
    EXPECT_EQ(after.pixels, again.pixels) << "an unchanged title looks the same";
}

namespace {
// A frame whose window will not take the layered style, so that the layered
// update of each render fails for real.
class RefusesLayered : public FrameProbe<CVRUpdateDlg> {
public:
    RefusesLayered() : FrameProbe<CVRUpdateDlg>(kNoSession) {}

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // WM_STYLECHANGING arrives before a new style takes effect and lets the window alter it.
        // The check for GWL_EXSTYLE matters because the same message announces changes of the
        // ordinary style, where that bit means something else. The cast is needed as GWL_EXSTYLE
        // is negative.
        if (message == WM_STYLECHANGING && static_cast<int>(wParam) == GWL_EXSTYLE)
            reinterpret_cast<STYLESTRUCT*>(lParam)->styleNew &= ~static_cast<DWORD>(WS_EX_LAYERED);
        // Still passed on, so the rest of the frame behaves as usual.
        return FrameProbe<CVRUpdateDlg>::WindowProc(message, wParam, lParam);
    }
};

// A frame whose inner dialog names a template that the resources lack.
class InnerTemplateMissing : public FrameProbe<CVRUpdateDlg> {
public:
    static constexpr UINT kMissingTemplate = 4242;
    InnerTemplateMissing() : FrameProbe<CVRUpdateDlg>(kNoSession) {}

protected:
    // Replaces the step in which the frame creates its inner dialog, so everything else runs as in
    // a normal frame.
    void CreateInnerDialog() override { EmbedInnerDialog(std::make_unique<TestInner>(), kMissingTemplate); }
};

// Runs the frame, has it render `extraRenders` more times, then cancels it.
template <class Probe>
INT_PTR RunAndRender(Probe& frame, int extraRenders) {
    return RunFrame(frame, [&](Driver& d) {
        HWND window = d.WaitForFrame();
        if (!window) return;
        // Each render is finished on the frame's thread before the next is asked for, so they
        // can't merge into one.
        for (int i = 0; i < extraRenders; ++i) d.OnUi([&] { frame.RequestRender(nullptr); });
        d.Settle();
        PostMessageW(window, UM_FRAME_CANCEL, 0, 0);
    });
}
}  // namespace

// Every render of a frame whose window cannot be updated fails; the frame
// runs on as it was, and the failure is logged once with its code (87: the
// window is not layered), not at every render.
TEST_F(FrameTest, ALayeredUpdateThatFailsIsLoggedOnceWithItsCode) {
    {
        // The log is emptied before each run, so what is read afterwards belongs to that run
        // alone.
        updatertest::DeleteLog();
        FrameProbe<CVRUpdateDlg> frame(kNoSession);
        EXPECT_EQ(RunAndRender(frame, 2), IDCANCEL);
        EXPECT_EQ(updatertest::LogMessages(), std::vector<std::wstring>{}) << "a frame that renders logs nothing";
    }
    updatertest::DeleteLog();
    RefusesLayered frame;
    EXPECT_EQ(RunAndRender(frame, 2), IDCANCEL);
    // At least the frame's first render and the two extra ones; three failures against a single
    // log entry show that repeats are not logged.
    EXPECT_GE(frame.renders.load(), 3);
    const auto log = updatertest::ReadLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].message, L"UpdateLayeredWindow failed, error 87");
    EXPECT_EQ(log[0].error, 87);
}

// An inner dialog that cannot be created: the frame runs without it, as a
// frame without an inner dialog does, and the failure is logged with its
// code (1814: no such resource).
TEST_F(FrameTest, AnInnerDialogThatCannotBeCreatedIsLoggedWithItsCode) {
    updatertest::DeleteLog();
    InnerTemplateMissing frame;
    // No extra renders are needed, since the failure happens while the frame is being set up.
    EXPECT_EQ(RunAndRender(frame, 0), IDCANCEL);
    EXPECT_EQ(frame.InnerWindow(), nullptr);
    const auto log = updatertest::ReadLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].message, L"Creating the inner dialog from template 4242 failed, error 1814");
    EXPECT_EQ(log[0].error, 1814);
}
