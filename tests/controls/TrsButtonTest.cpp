/*
 * Drives a button bound to a real BUTTON control with mouse input from the system queue, then
 * checks its state, its picture slot, its render requests and the clicks its parent receives. A
 * test binds the control first and loads the pictures second, since taking the picture's size
 * moves the centre that the mouse aims at. Run then plays input steps in order, each starting from
 * the state the last one left. Render requests collect in the log and clicks in the parent's
 * shared list. The drawing tests need no input: they draw into bitmaps of the parent's client size
 * and compare pixels.
 */
#include "CTRSButton.h"

#include <gtest/gtest.h>

#include <functional>

#include "ControlsTestSupport.h"
#include "ImageDrawing.h"
#include "TrsTestParent.h"
#include "TrsTestResources.h"

namespace {

using trstest::Differences;
using trstest::RenderLog;

// One number serves three uses: the id given to the created child, the key SubclassDlgItem looks
// it up by, and the value that lands in s_clicks.
constexpr int kButtonId = 1010;
// Larger than the close picture (28x22), so taking its size shows.
constexpr RECT kButtonRect{60, 30, 100, 60};
constexpr Gdiplus::ARGB kBackground = 0xFF203040;

// The log is declared before the button, so it is destroyed after it and the listener pointer
// stays valid for the button's whole life. The base TearDown destroys the child window while the
// button object still exists.
class TrsButtonTest : public trstest::TrsParentTest {
protected:
    // A standard button of that kind, bound by id as the frame binds its close button.
    void Bind(DWORD kind) {
        // The window has to exist before SubclassDlgItem, which finds it among the parent's
        // children by id.
        window = AddChild(kButtonId, L"BUTTON", WS_VISIBLE | kind, kButtonRect);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(button.SubclassDlgItem(kButtonId, Parent()));
        // Set before any test calls SetImages, so a render requested while loading pictures would
        // show up in the log as well.
        button.listener = &log;
    }

    // One input action, the condition that shows the button has processed it, and the slot
    // expected afterwards.
    struct Step {
        const char* what;
        std::function<void()> act;
        std::function<bool()> reached;
        int slot;
    };
    // Each step with real input; late messages get a moment before the look is checked.
    void Run(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            step.act();
            // Input is only queued by act(), so the state is polled while messages run. A step
            // that never gets there ends the sequence, because later steps build on its state.
            ASSERT_TRUE(PumpUntil(step.reached)) << "the button never got there";
            PumpFor(100);
            EXPECT_EQ(button.CurrentSlot(), step.slot);
        }
    }
    // The window's place is read on each call, so the point follows a resize by SetImages. On the
    // 28 pixel wide picture the centre is at 14, so On(-6) is at 8 and On(6) at 20, both inside
    // and 12 pixels apart.
    POINT On(int dx = 0) const { return CentreOnScreen(window, dx); }

    HWND window = nullptr;
    RenderLog log;
    CTRSButton button;
};

TEST_F(TrsButtonTest, CloseButtonFollowsTheMouse) {
    Bind(BS_PUSHBUTTON);
    // The arguments fill slots 0 to 4 in order. The final 0 leaves slot 4, the checked look,
    // without a picture.
    ASSERT_TRUE(button.SetImages(IDP_CLOSE_NORMAL, IDP_CLOSE_NORMAL, IDP_CLOSE_HOVER, IDP_CLOSE_PRESSED, 0));
    RECT rect{};
    GetWindowRect(window, &rect);
    // GetWindowRect gives screen coordinates; mapping the RECT as two points turns both corners
    // into the parent's client coordinates, the ones kButtonRect uses.
    MapWindowPoints(nullptr, Parent(), reinterpret_cast<POINT*>(&rect), 2);
    EXPECT_EQ(rect.left, kButtonRect.left);
    EXPECT_EQ(rect.top, kButtonRect.top);
    // The control was created 40x30, so 28x22 proves that it took the picture's size while its
    // corner stayed at 60,30.
    EXPECT_EQ(rect.right - rect.left, 28);
    EXPECT_EQ(rect.bottom - rect.top, 22);
    EXPECT_EQ(button.CurrentSlot(), 0);

    Run({
        {"rest on it", [&] { MoveMouse(On()); }, [&] { return button.hover; }, 2},
        {"hold the left button", [&] { LeftButton(true); }, [&] { return button.pressed; }, 3},
        {"release", [&] { LeftButton(false); }, [&] { return !button.pressed; }, 2},
        {"leave", [&] { MoveMouse(Away()); }, [&] { return !button.hover; }, 0},
    });
    // One render per change of picture, each with the new picture in place.
    EXPECT_EQ(log.Slots(), (std::vector<int>{2, 3, 2, 0}));
    for (const RenderLog::Request& request : log.requests) EXPECT_EQ(request.control, &button);
    EXPECT_EQ(s_clicks, std::vector<int>{kButtonId}) << "the parent gets the ordinary click";
    EXPECT_FALSE(button.checked);
    // Entering the button sets this flag, as the test without pictures relies on; leaving must
    // clear it again.
    EXPECT_FALSE(button.tracking);
}

TEST_F(TrsButtonTest, ReleasingOutsideClearsPressedAndHover) {
    Bind(BS_PUSHBUTTON);
    ASSERT_TRUE(button.SetImages(IDP_CLOSE_NORMAL, IDP_CLOSE_NORMAL, IDP_CLOSE_HOVER, IDP_CLOSE_PRESSED, 0));
    Run({
        {"rest on it", [&] { MoveMouse(On()); }, [&] { return button.hover; }, 2},
        {"hold the left button", [&] { LeftButton(true); }, [&] { return button.pressed; }, 3},
    });
    // Not a step of Run, because no look is asserted while the button is held outside.
    MoveMouse(Away());
    PumpFor(100);
    LeftButton(false);
    ASSERT_TRUE(PumpUntil([&] { return !button.pressed; }));
    PumpFor(100);
    EXPECT_FALSE(button.hover);
    EXPECT_EQ(button.CurrentSlot(), 0);
    // Dragging out and releasing together may cost one render, straight from pressed (3) to normal
    // (0), with no hover look between.
    EXPECT_EQ(log.Slots(), (std::vector<int>{2, 3, 0}));
    // A standard button sends BN_CLICKED only when the mouse is released over it.
    EXPECT_TRUE(s_clicks.empty());
}

TEST_F(TrsButtonTest, CheckBoxKindTogglesOnEveryReleaseInside) {
    Bind(BS_AUTOCHECKBOX);
    // The checked picture is the pressed one, loaded again: the slots tell them apart.
    ASSERT_TRUE(button.SetImages(IDP_CLOSE_NORMAL, 0, IDP_CLOSE_HOVER, IDP_CLOSE_PRESSED, IDP_CLOSE_PRESSED));
    // The second click lands elsewhere in the button, so it is not taken for a double click.
    Run({
        {"rest on it", [&] { MoveMouse(On(-6)); }, [&] { return button.hover; }, 2},
        {"press", [&] { LeftButton(true); }, [&] { return button.pressed; }, 3},
        {"release: checked, hovered, the look stays", [&] { LeftButton(false); },
         [&] { return !button.pressed && button.checked; }, 3},
        {"leave: the checked look", [&] { MoveMouse(Away()); }, [&] { return !button.hover; }, 4},
        {"rest on it again: the look stays", [&] { MoveMouse(On(6)); }, [&] { return button.hover; }, 4},
        {"press again", [&] { LeftButton(true); }, [&] { return button.pressed; }, 3},
        {"release: unchecked", [&] { LeftButton(false); }, [&] { return !button.pressed && !button.checked; }, 2},
        {"leave", [&] { MoveMouse(Away()); }, [&] { return !button.hover; }, 0},
    });
    // Eight steps give six renders: the first release stays at slot 3 and the second entry stays
    // at slot 4, so neither changes the picture.
    EXPECT_EQ(log.Slots(), (std::vector<int>{2, 3, 4, 3, 2, 0}));
    EXPECT_EQ(s_clicks, (std::vector<int>{kButtonId, kButtonId}));
}

TEST_F(TrsButtonTest, WithoutTheNormalPictureItKeepsNoImagesAndDrawsNothing) {
    Bind(BS_PUSHBUTTON);
    // Only the first picture is missing; the other four exist, yet the whole call must fail and
    // keep none of them.
    EXPECT_FALSE(
        button.SetImages(IDP_MISSING_PICTURE, IDP_CLOSE_NORMAL, IDP_CLOSE_HOVER, IDP_CLOSE_PRESSED, IDP_CLOSE_NORMAL));
    RECT rect{};
    GetClientRect(window, &rect);
    // Still 40x30, as created: a failed load must not resize the control.
    EXPECT_EQ(rect.right, kButtonRect.right - kButtonRect.left);
    EXPECT_EQ(rect.bottom, kButtonRect.bottom - kButtonRect.top);
    // The count is checked first, since the loop below would pass without testing anything on an
    // empty vector.
    ASSERT_EQ(button.images.size(), 5u);
    for (const PngImage& slot : button.images) EXPECT_TRUE(slot.Empty());
    EXPECT_EQ(button.CurrentSlot(), -1);

    auto drawn = trstest::ClientBitmap(Parent(), kBackground);
    auto untouched = trstest::ClientBitmap(Parent(), kBackground);
    {
        // The inner block ends the Graphics before Differences locks the bitmap's pixels.
        Gdiplus::Graphics graphics(drawn.get());
        button.Draw(graphics);
    }
    EXPECT_TRUE(Differences(*drawn, *untouched).empty());

    // It still takes the mouse, and the parent still gets the click.
    MoveMouse(On());
    // Waits until the move has been processed, so the press that follows finds the mouse on the
    // button.
    ASSERT_TRUE(PumpUntil([&] { return button.tracking; }));
    LeftButton(true);
    LeftButton(false);
    ASSERT_TRUE(PumpUntil([&] { return !s_clicks.empty(); }));
    // With no pictures the slot stays -1 through hover, press and release, so there is no change
    // to render.
    EXPECT_TRUE(log.requests.empty());
}

TEST_F(TrsButtonTest, FreedImagesLeaveFiveEmptySlotsAndNothingToDraw) {
    Bind(BS_PUSHBUTTON);
    ASSERT_TRUE(button.SetImages(IDP_CLOSE_NORMAL, IDP_CLOSE_NORMAL, IDP_CLOSE_HOVER, IDP_CLOSE_PRESSED, 0));
    // Freeing empties the slots but keeps all five, so indexing by slot stays valid afterwards.
    button.FreeImages();
    ASSERT_EQ(button.images.size(), 5u);
    for (const PngImage& slot : button.images) EXPECT_TRUE(slot.Empty());
    auto drawn = trstest::ClientBitmap(Parent(), kBackground);
    auto untouched = trstest::ClientBitmap(Parent(), kBackground);
    {
        Gdiplus::Graphics graphics(drawn.get());
        button.Draw(graphics);
    }
    EXPECT_TRUE(Differences(*drawn, *untouched).empty());
}

// The picture lands at the button's place in the parent's client area (the
// parent has a caption, so window and client coordinates differ); the text
// goes on top in the state's colour.
TEST_F(TrsButtonTest, DrawsAtItsPlaceInTheParentsClientArea) {
    Bind(BS_PUSHBUTTON);
    ASSERT_TRUE(button.SetImages(IDP_CLOSE_NORMAL, IDP_CLOSE_NORMAL, IDP_CLOSE_HOVER, IDP_CLOSE_PRESSED, 0));
    // The corner comes from the control's rectangle, the size from the picture, because SetImages
    // shrinks the control to 28x22.
    const Gdiplus::Rect place(kButtonRect.left, kButtonRect.top, 28, 22);

    PngImage picture = LoadPngResource(IDP_CLOSE_NORMAL);
    ASSERT_TRUE(picture);
    auto expected = trstest::ClientBitmap(Parent(), kBackground);
    {
        Gdiplus::Graphics graphics(expected.get());
        // Width and height are given because GDI+ would otherwise scale the picture by its
        // resolution.
        graphics.DrawImage(picture.Get(), place.X, place.Y, place.Width, place.Height);
    }
    auto drawn = trstest::ClientBitmap(Parent(), kBackground);
    {
        Gdiplus::Graphics graphics(drawn.get());
        button.Draw(graphics);
    }
    EXPECT_TRUE(Differences(*drawn, *expected).empty());

    // A new text colour alone asks for no render.
    SetWindowTextW(window, L"X");
    // Opaque red, far from the background's 32, 48, 64, in which red is the weakest channel.
    button.stateColors[CTRSButton::kNormal] = 0xFFFF0000;
    button.UpdateState();
    EXPECT_TRUE(log.requests.empty());
    auto withText = trstest::ClientBitmap(Parent(), kBackground);
    {
        Gdiplus::Graphics graphics(withText.get());
        button.Draw(graphics);
    }
    // Comparing with the picture alone leaves just the pixels that the text changed.
    const std::vector<POINT> text = Differences(*withText, *expected);
    ASSERT_FALSE(text.empty()) << "no text drawn";
    bool reddish = false;
    for (const POINT& p : text) {
        // The allowed area is x 60 to 87 and y 30 to 51, the right and bottom edges being
        // exclusive.
        EXPECT_TRUE(place.Contains(p.x, p.y)) << "text outside the button at " << p.x << "," << p.y;
        const Gdiplus::Color c(controlstest::Pixel(*withText, p.x, p.y));
        // Smoothed glyph edges mix with the picture, so one pixel with red more than 60 above both
        // green and blue is enough. Pure red passes; the background, 32 against 48 and 64, does
        // not.
        reddish = reddish || (c.GetR() > c.GetG() + 60 && c.GetR() > c.GetB() + 60);
    }
    EXPECT_TRUE(reddish) << "the text is not in the normal state's colour";
}

}  // namespace
