/*
 * Runs real dialogs from test templates to pin down how CDialog creates, runs, ends and centres
 * its windows. In the modal tests the hooks of TestDialog carry the action: onInit posts messages
 * or starts a timer before the loop begins, and these later drive the dialog to its end. Since
 * DoModal blocks the test's thread, a run that gets going needs its ending arranged from inside.
 * What the hooks record is compared after DoModal returns.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "CDialog.h"
#include "FrameworkTestResources.h"

namespace {
constexpr UINT kEndWith = WM_APP + 1;  // wParam: the result; lParam: rounds to wait

struct WindowDeleter {
    // A unique_ptr skips its deleter when it holds null, so an empty UniqueWindow destroys
    // nothing.
    void operator()(HWND window) const { DestroyWindow(window); }
};
using UniqueWindow = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDeleter>;

// Hidden: without a window manager, Wine waits two seconds for one whenever a
// window that has been shown and activated goes away.
UniqueWindow MakeOwner(RECT r = {0, 0, 200, 100}) {
    // The rectangle holds edges while CreateWindowExW takes a size: {300, 200, 900, 700} makes a
    // window of 600 by 500.
    return UniqueWindow(CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP, r.left, r.top, r.right - r.left,
                                        r.bottom - r.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
}

struct KeyEvent {
    HWND target;
    UINT message;
    WPARAM key;
    // Lets whole vectors of events be compared, so an extra, absent or misdirected key fails a
    // test.
    bool operator==(const KeyEvent&) const = default;
};

// A dialog whose behaviour each test fills in.
class TestDialog : public CDialog {
public:
    using CDialog::CDialog;

    // Runs inside OnInitDialog, before the modal loop dispatches what it posts.
    std::function<void(TestDialog&)> onInit;
    std::function<void(TestDialog&, UINT_PTR)> onTimer;
    // Makes OnCreate answer -1, which for WM_CREATE means that the window must not come into
    // being.
    bool failCreation = false;
    bool discardKeys = false;

    int initCalls = 0;
    int pressClicks = 0;
    std::vector<KeyEvent> keys;  // key messages offered before dispatch

    // Key-down messages are recorded whether or not they are discarded, so a test can tell a key
    // that was offered from one that never came. Key-up messages are neither recorded nor held
    // back. Returning true keeps the message from being dispatched.
    bool PreTranslateMessage(MSG& message) override {
        const bool key = message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN;
        if (key) keys.push_back({message.hwnd, message.message, message.wParam});
        return key && discardKeys;
    }

protected:
    int OnCreate(CREATESTRUCTW& create) override { return failCreation ? -1 : CDialog::OnCreate(create); }
    BOOL OnInitDialog() override {
        ++initCalls;
        if (onInit) onInit(*this);
        return TRUE;
    }
    void OnTimer(UINT_PTR id) override {
        if (onTimer) onTimer(*this, id);
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kEndWith) {
            // lParam: rounds through the queue first, so that what the
            // messages before it posted in turn is handled too.
            if (lParam > 0)
                PostMessageW(m_hWnd, kEndWith, wParam, lParam - 1);
            else
                EndDialog(static_cast<INT_PTR>(wParam));
            return 0;
        }
        // Only counted here; the command still goes on to the base class.
        if (message == WM_COMMAND && LOWORD(wParam) == IDC_PRESS) ++pressClicks;
        return CDialog::WindowProc(message, wParam, lParam);
    }
};

BOOL CALLBACK CountWindow(HWND, LPARAM counter) {
    ++*reinterpret_cast<int*>(counter);
    // TRUE keeps the enumeration going; FALSE would stop the count at the first window.
    return TRUE;
}

// EnumThreadWindows lists hidden top-level windows too, so a dialog left behind without being
// shown still raises the count.
int ThreadWindowCount() {
    int count = 0;
    EnumThreadWindows(GetCurrentThreadId(), CountWindow, reinterpret_cast<LPARAM>(&count));
    return count;
}

// How a run is ended from inside it.
enum class Ending { PostedCommand, Timer, PostedClose, PostedMessage };

struct EndingCase {
    const char* name;
    Ending ending;
    INT_PTR value;     // command id, or the result handed to EndDialog
    INT_PTR expected;  // DoModal's result
};

// IDOK is 1 and IDCANCEL is 2, so the commands must come back as their own ids. WM_CLOSE carries
// no value and must count as a cancel, while the numbers given to EndDialog must come through
// unchanged.
const EndingCase kEndings[] = {
    {"OK command", Ending::PostedCommand, IDOK, 1},
    {"Cancel command", Ending::PostedCommand, IDCANCEL, 2},
    {"EndDialog(1) from a timer", Ending::Timer, 1, 1},
    {"EndDialog(2) from a timer", Ending::Timer, 2, 2},
    {"WM_CLOSE", Ending::PostedClose, 0, 2},
    {"EndDialog(1) from a posted message", Ending::PostedMessage, 1, 1},
    {"EndDialog(2) from a posted message", Ending::PostedMessage, 2, 2},
};
}  // namespace

TEST(CDialogTest, ModalRunEndsWithTheResultItWasGiven) {
    for (const EndingCase& c : kEndings) {
        SCOPED_TRACE(c.name);
        UniqueWindow owner = MakeOwner();
        TestDialog dialog(IDD_TEST_DIALOG, owner.get());
        // Both flags start at the opposite of what is expected, so a run in which observe is never
        // called fails.
        bool ownerEnabledDuringRun = true, visibleDuringRun = false;
        HWND window = nullptr;
        auto observe = [&](TestDialog& d) {
            window = d.GetSafeHwnd();
            ownerEnabledDuringRun = IsWindowEnabled(owner.get());
            visibleDuringRun = IsWindowVisible(window);
        };
        dialog.onInit = [&](TestDialog& d) {
            switch (c.ending) {
                case Ending::PostedCommand: PostMessageW(d.GetSafeHwnd(), WM_COMMAND, c.value, 0); break;
                case Ending::Timer: d.SetTimer(3, 10); break;
                case Ending::PostedClose: PostMessageW(d.GetSafeHwnd(), WM_CLOSE, 0, 0); break;
                case Ending::PostedMessage: PostMessageW(d.GetSafeHwnd(), kEndWith, c.value, 0); break;
            }
        };
        dialog.onTimer = [&](TestDialog& d, UINT_PTR id) {
            if (id != 3) return;
            // A window timer repeats until it is killed, so it is stopped before the dialog is
            // ended.
            d.KillTimer(3);
            observe(d);
            d.EndDialog(c.value);
        };
        if (c.ending != Ending::Timer) {
            // Seen from the first message dispatched in the run.
            dialog.onInit = [&, post = dialog.onInit](TestDialog& d) {
                // Posted ahead of the ending message, so the queue delivers the observation first.
                // A posted WM_TIMER reaches OnTimer without any timer running. The capture named
                // post holds a copy of the earlier hook, taken before this assignment replaces it.
                PostMessageW(d.GetSafeHwnd(), WM_TIMER, 4, 0);
                post(d);
            };
            dialog.onTimer = [&](TestDialog& d, UINT_PTR id) {
                if (id == 4) observe(d);
            };
        }

        EXPECT_EQ(dialog.DoModal(), c.expected);
        EXPECT_EQ(dialog.initCalls, 1);
        EXPECT_FALSE(ownerEnabledDuringRun) << "the owner is disabled while the dialog runs";
        EXPECT_TRUE(visibleDuringRun);
        EXPECT_TRUE(IsWindowEnabled(owner.get()));
        EXPECT_FALSE(IsWindow(window)) << "the dialog window is gone";
        EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
    }
}

// The run must put back the state it found rather than simply enable the owner, or it would wake a
// window that something else had disabled.
TEST(CDialogTest, OwnerDisabledBeforeTheRunStaysDisabled) {
    UniqueWindow owner = MakeOwner();
    EnableWindow(owner.get(), FALSE);
    TestDialog dialog(IDD_TEST_DIALOG, owner.get());
    dialog.onInit = [](TestDialog& d) { PostMessageW(d.GetSafeHwnd(), WM_COMMAND, IDOK, 0); };
    EXPECT_EQ(dialog.DoModal(), 1);
    EXPECT_FALSE(IsWindowEnabled(owner.get()));
}

TEST(CDialogTest, FailedCreationReturnsMinusOneAndShowsNothing) {
    struct Case {
        const char* name;
        UINT templateId;
        bool failCreation;
    };
    const Case cases[] = {{"missing template", IDD_NOT_THERE, false}, {"creation hook fails", IDD_TEST_DIALOG, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UniqueWindow owner = MakeOwner();
        // Taken once the owner exists, so the owner is in both counts and any difference comes
        // from the dialog.
        const int windowsBefore = ThreadWindowCount();
        TestDialog dialog(c.templateId, owner.get());
        dialog.failCreation = c.failCreation;
        EXPECT_EQ(dialog.DoModal(), -1);
        // Both failures must come before OnInitDialog, so no hook has run.
        EXPECT_EQ(dialog.initCalls, 0);
        EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
        EXPECT_EQ(ThreadWindowCount(), windowsBefore);
        EXPECT_EQ(FindWindowW(nullptr, L"Framework Test"), nullptr);
        EXPECT_TRUE(IsWindowEnabled(owner.get()));
        // The same object may still run afterwards.
        dialog.failCreation = false;
        dialog.onInit = [](TestDialog& d) { PostMessageW(d.GetSafeHwnd(), WM_COMMAND, IDCANCEL, 0); };
        // Only the failing hook can be switched off; the missing template stays missing, so a
        // second run would fail again.
        if (c.templateId == IDD_TEST_DIALOG) {
            EXPECT_EQ(dialog.DoModal(), 2);
        }
    }
}

// The dialog is put up modeless first. DoModal must then refuse at once with -1, the same result
// as a failed creation, and neither call may replace the window or initialise it a second time.
TEST(CDialogTest, DialogThatIsAlreadyUpIsLeftAlone) {
    TestDialog dialog(IDD_TEST_DIALOG);
    ASSERT_TRUE(dialog.Create(nullptr));
    HWND window = dialog.GetSafeHwnd();
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_FALSE(dialog.Create(nullptr));
    EXPECT_EQ(dialog.GetSafeHwnd(), window);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(dialog.initCalls, 1);
    EXPECT_TRUE(dialog.DestroyWindow());
}

// Key messages posted to the dialog, its button and an owned modeless popup
// while the dialog runs; the run is then ended with 7 by a posted message.
TEST(CDialogTest, PreTranslateMessageSeesKeysAndDiscardingThemKeepsTheDialogAsItIs) {
    enum class Target { Dialog, Button, Popup };
    struct Case {
        const char* name;
        Target target;
        UINT message;
        WPARAM key;
        bool discard;
        INT_PTR expectedResult;
        int expectedClicks;
    };
    // The first eight rows discard the key, so the run must last until the posted 7 and see no
    // click. In the last two the key gets through: Space clicks the button once, and Alt+F4
    // cancels the dialog with 2 before the 7 takes effect.
    const Case cases[] = {
        {"Escape on the dialog", Target::Dialog, WM_KEYDOWN, VK_ESCAPE, true, 7, 0},
        {"Enter on the dialog", Target::Dialog, WM_KEYDOWN, VK_RETURN, true, 7, 0},
        {"Alt+F4 on the dialog", Target::Dialog, WM_SYSKEYDOWN, VK_F4, true, 7, 0},
        {"Alt+F4 on the button", Target::Button, WM_SYSKEYDOWN, VK_F4, true, 7, 0},
        {"Space on the button", Target::Button, WM_KEYDOWN, VK_SPACE, true, 7, 0},
        {"Enter on the button", Target::Button, WM_KEYDOWN, VK_RETURN, true, 7, 0},
        {"Escape on the popup", Target::Popup, WM_KEYDOWN, VK_ESCAPE, true, 7, 0},
        {"Alt+F4 on the popup", Target::Popup, WM_SYSKEYDOWN, VK_F4, true, 7, 0},
        // What the discarding prevents.
        {"Space on the button, kept", Target::Button, WM_KEYDOWN, VK_SPACE, false, 7, 1},
        {"Alt+F4 on the dialog, kept", Target::Dialog, WM_SYSKEYDOWN, VK_F4, false, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDialog dialog(IDD_TEST_DIALOG);
        TestDialog popup(IDD_TEST_POPUP);
        dialog.discardKeys = c.discard;
        HWND target = nullptr;
        dialog.onInit = [&](TestDialog& d) {
            // Owned by the dialog, so the popup's keys must be offered to the dialog as well, and
            // its window must go when the dialog's does.
            ASSERT_TRUE(popup.Create(d.GetSafeHwnd()));
            ASSERT_EQ(GetWindow(popup.GetSafeHwnd(), GW_OWNER), d.GetSafeHwnd());
            target = c.target == Target::Dialog   ? d.GetSafeHwnd()
                     : c.target == Target::Button ? GetDlgItem(d.GetSafeHwnd(), IDC_PRESS)
                                                  : popup.GetSafeHwnd();
            // Alt held: the context bit of a system key.
            const LPARAM down = 1 | (c.message == WM_SYSKEYDOWN ? (1 << 29) : 0);
            const UINT up = c.message == WM_SYSKEYDOWN ? WM_SYSKEYUP : WM_KEYUP;
            PostMessageW(target, c.message, c.key, down);
            // Bits 30 and 31 mark a key that was down and is now released. A plain key goes from
            // 0x00000001 to 0xC0000001, one with Alt from 0x20000001 to 0xE0000001.
            PostMessageW(target, up, c.key, down | (1u << 30) | (1u << 31));
            // The two extra rounds let messages that the key sets off be handled before the 7 ends
            // the run.
            PostMessageW(d.GetSafeHwnd(), kEndWith, 7, 2);
        };
        EXPECT_EQ(dialog.DoModal(), c.expectedResult);
        EXPECT_EQ(dialog.pressClicks, c.expectedClicks);
        // One entry for the press; the release posted after it is not recorded.
        const std::vector<KeyEvent> expected{{target, c.message, c.key}};
        EXPECT_EQ(dialog.keys, expected);
        // Objects on the way up from the target are offered the key first.
        EXPECT_EQ(popup.keys, c.target == Target::Popup ? expected : std::vector<KeyEvent>{});
        EXPECT_EQ(popup.GetSafeHwnd(), nullptr) << "the owned popup goes with the dialog";
    }
}

TEST(CDialogTest, NestedRunKeepsTheTimersBeneathFiring) {
    UniqueWindow owner = MakeOwner();
    TestDialog outer(IDD_TEST_DIALOG, owner.get());
    // The -1 stays below the 4 expected at the end, so an inner run that never returned cannot
    // pass.
    int ticks = 0, ticksWhenInnerEnded = -1;
    bool outerEnabledDuringInner = true, ownerEnabledDuringInner = true, outerEnabledAfterInner = false;
    INT_PTR innerResult = 0;

    outer.onInit = [](TestDialog& d) { d.SetTimer(1, 10); };
    outer.onTimer = [&](TestDialog& o, UINT_PTR) {
        // The first tick opens the inner dialog and stays inside its DoModal. Later ticks enter
        // this handler again from the inner loop and only count. The inner dialog ends at a count
        // of 4 or more, so at least three outer ticks were dispatched while it ran.
        ++ticks;
        if (ticks != 1) return;
        // Started from the outer dialog's own timer, as the frames run theirs.
        TestDialog inner(IDD_TEST_POPUP, o.GetSafeHwnd());
        inner.onInit = [&](TestDialog& i) { i.SetTimer(2, 10); };
        inner.onTimer = [&](TestDialog& i, UINT_PTR) {
            outerEnabledDuringInner = IsWindowEnabled(o.GetSafeHwnd());
            ownerEnabledDuringInner = IsWindowEnabled(owner.get());
            // Ended only once the outer timer has fired beneath it.
            if (ticks >= 4) i.EndDialog(5);
        };
        innerResult = inner.DoModal();
        ticksWhenInnerEnded = ticks;
        // Read before the outer dialog is ended, while its window still stands.
        outerEnabledAfterInner = IsWindowEnabled(o.GetSafeHwnd());
        o.EndDialog(1);
    };

    EXPECT_EQ(outer.DoModal(), 1);
    EXPECT_EQ(innerResult, 5);
    EXPECT_GE(ticksWhenInnerEnded, 4);
    EXPECT_FALSE(outerEnabledDuringInner) << "the inner dialog's owner is disabled";
    EXPECT_FALSE(ownerEnabledDuringInner) << "the outer dialog's owner stays disabled";
    EXPECT_TRUE(outerEnabledAfterInner);
    EXPECT_TRUE(IsWindowEnabled(owner.get()));
}

TEST(CDialogTest, CenterWindowOnAWindowOrOnTheWorkArea) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor));
    const RECT work = monitor.rcWork;

    TestDialog dialog(IDD_TEST_DIALOG);
    ASSERT_TRUE(dialog.Create(nullptr));
    // Odd sizes: half of what is left over is rounded down.
    const LONG w = 201, h = 101;
    ASSERT_TRUE(MoveWindow(dialog.GetSafeHwnd(), 0, 0, w, h, FALSE));

    struct Case {
        const char* name;
        bool hasReference;
        RECT reference;
        POINT expectedTopLeft;
    };
    // This is 600 by 500, so the dialog leaves 399 pixels over both ways, and half of that rounds
    // down to 199.
    const RECT middle{300, 200, 900, 700};
    // Here plain centring would give work.left - 200 + 49 and work.top - 150 + 49, that is 151 and
    // 101 pixels outside the work area, so both coordinates must be pulled back to its edge.
    const RECT corner{work.left - 200, work.top - 150, work.left + 100, work.top + 50};
    const Case cases[] = {
        {"on a window", true, middle, {300 + 199, 200 + 199}},
        {"on a window near the corner: kept on the work area", true, corner, {work.left, work.top}},
        {"on the work area",
         false,
         {},
         {work.left + (work.right - work.left - w) / 2, work.top + (work.bottom - work.top - h) / 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last case leaves this empty, and the null handle then asks for the work area, as the
        // dialog has no owner either.
        UniqueWindow reference = c.hasReference ? MakeOwner(c.reference) : nullptr;
        dialog.CenterWindow(reference.get());
        RECT got{};
        GetWindowRect(dialog.GetSafeHwnd(), &got);
        EXPECT_EQ(got.left, c.expectedTopLeft.x);
        EXPECT_EQ(got.top, c.expectedTopLeft.y);
        // Centring may move the dialog but not resize it.
        EXPECT_EQ(got.right - got.left, w);
        EXPECT_EQ(got.bottom - got.top, h);
    }
    EXPECT_TRUE(dialog.DestroyWindow());
    // The window is already gone, so the second call has nothing to destroy and must say so.
    EXPECT_FALSE(dialog.DestroyWindow());
}
