/*
 * Binds control objects to real child windows and checks that their visible and disabled flags
 * follow the window, and that a render is asked for when the state changes and not when it is
 * merely repeated. Each test goes through Bind, which creates the window, subclasses it and makes
 * the log the control's listener; the test then changes the window and compares the log with what
 * is due. The counts and slots in the log add up over a test unless it clears them.
 */
#include "CTRSWnd.h"

#include <gtest/gtest.h>

#include <memory>

#include "CTRSButton.h"
#include "CTRSStatic.h"
#include "TrsTestParent.h"
#include "TrsTestResources.h"

namespace {

using trstest::RenderLog;

constexpr int kControlId = 1020;
constexpr RECT kControlRect{20, 20, 80, 50};

class TrsWndTest : public trstest::TrsParentTest {
protected:
    // Binds the control to a new child window of that class and style.
    HWND Bind(CTRSWnd& control, const wchar_t* className, DWORD style) {
        // The checks here are EXPECT, because ASSERT can't be used in a function that returns a
        // value. The log is attached after the subclassing, so it records nothing from the binding
        // itself.
        HWND window = AddChild(kControlId, className, style, kControlRect);
        EXPECT_NE(window, nullptr);
        EXPECT_TRUE(control.SubclassDlgItem(kControlId, Parent()));
        control.listener = &log;
        return window;
    }

    RenderLog log;
};

TEST_F(TrsWndTest, BindingReadsVisibleAndDisabledFromTheStyles) {
    struct Case {
        DWORD style;
        bool visible, disabled;
    };
    const Case cases[] = {
        {WS_VISIBLE, true, false},
        {WS_DISABLED, false, true},
        {WS_VISIBLE | WS_DISABLED, true, true},
    };
    // Each row reuses the control ID, so the window of one row is destroyed before the next one is
    // looked up by that ID.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "style 0x" << std::hex << c.style);
        CTRSStatic control;
        HWND window = Bind(control, L"STATIC", c.style);
        EXPECT_EQ(control.visible, c.visible);
        EXPECT_EQ(control.disabled, c.disabled);
        DestroyWindow(window);
    }
    EXPECT_TRUE(log.requests.empty());
}

TEST_F(TrsWndTest, ShowControlRendersWhenVisibilityChanges) {
    CTRSStatic control;
    HWND window = Bind(control, L"STATIC", WS_VISIBLE);
    struct Step {
        int command;
        bool visible;
        size_t requests;
    };
    // The request counts are running totals: the first hide makes 1, the second changes nothing,
    // showing makes 2, and SW_SHOWNA on a visible window leaves 2.
    const Step steps[] = {{SW_HIDE, false, 1}, {SW_HIDE, false, 1}, {SW_SHOW, true, 2}, {SW_SHOWNA, true, 2}};
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "show command " << step.command);
        control.ShowControl(step.command);
        EXPECT_EQ(control.visible, step.visible);
        EXPECT_EQ(IsWindowVisible(window) != FALSE, step.visible);
        EXPECT_EQ(log.requests.size(), step.requests);
    }
}

// Enabling and disabling: the button changes picture only when it has one for
// the state (the close button's disabled picture is a load of its own); a
// static always asks for a render.
TEST_F(TrsWndTest, EnableMessagesUpdateTheState) {
    struct Case {
        const char* what;
        bool button;
        WORD disabledPicture;
        std::vector<int> afterDisabling, afterEnabling;  // slots at the render requests
    };
    const Case cases[] = {
        {"close button", true, IDP_CLOSE_NORMAL, {1}, {1, 0}},
        {"button without a disabled picture", true, 0, {}, {}},
        {"static", false, 0, {-1}, {-1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share the fixture's log, and the expected slots count from the start of each
        // row.
        log.requests.clear();
        std::unique_ptr<CTRSWnd> control;
        HWND window = nullptr;
        if (c.button) {
            auto button = std::make_unique<CTRSButton>();
            window = Bind(*button, L"BUTTON", WS_VISIBLE);
            // The pictures are set with the log already attached, so the empty lists of the second
            // row also require that SetImages asks for no render.
            ASSERT_TRUE(button->SetImages(IDP_CLOSE_NORMAL, c.disabledPicture, IDP_CLOSE_HOVER, IDP_CLOSE_PRESSED, 0));
            // The same picture, but an image of its own.
            if (c.disabledPicture) {
                EXPECT_NE(button->images[CTRSButton::kDisabled].Get(), button->images[CTRSButton::kNormal].Get());
            }
            control = std::move(button);
        } else {
            control = std::make_unique<CTRSStatic>();
            window = Bind(*control, L"STATIC", WS_VISIBLE);
        }
        EXPECT_FALSE(control->disabled);

        // EnableWindow sends WM_ENABLE before it returns, so the result can be checked at once. It
        // sends it only on a change, which is why the repeated message below is sent directly.
        EnableWindow(window, FALSE);
        EXPECT_TRUE(control->disabled);
        EXPECT_EQ(log.Slots(), c.afterDisabling);
        // Told again without a change: nothing new.
        SendMessageW(window, WM_ENABLE, FALSE, 0);
        EXPECT_EQ(log.Slots(), c.afterDisabling);

        EnableWindow(window, TRUE);
        EXPECT_FALSE(control->disabled);
        EXPECT_EQ(log.Slots(), c.afterEnabling);
        DestroyWindow(window);
    }
}

}  // namespace
