/*
 * Tests how a CWindow object takes over a window's messages, from binding to letting go. A Probe
 * logs the messages, timer ids and static colour requests that reach it, handing messages on to
 * CWindow. The first tests attach probes to bare STATIC windows; the fixture's tests bind them to
 * two controls of a template-made dialog and send messages through the dialog or straight to a
 * control. Logs belong to one probe, so a message that goes to the wrong object shows up. Most
 * checks rely on sent messages, which finish before the call returns; the timer test has to run a
 * message loop.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "CDialog.h"
#include "CWindow.h"
#include "FrameworkTestResources.h"

namespace {
// Records what reaches it; optionally answers the reflected colour message.
class Probe : public CWindow {
public:
    std::vector<UINT> messages;
    std::vector<UINT_PTR> timers;
    std::vector<HDC> colourDcs;
    HBRUSH brush = nullptr;

    bool Saw(UINT message) const {
        for (UINT m : messages)
            if (m == message) return true;
        return false;
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Logged before the base class acts, so a message is on record whatever CWindow then does
        // with it, WM_NCDESTROY included.
        messages.push_back(message);
        return CWindow::WindowProc(message, wParam, lParam);
    }
    void OnTimer(UINT_PTR id) override { timers.push_back(id); }
    HBRUSH OnReflectedCtlColor(UINT message, HDC dc) override {
        // Only static colour requests are logged, but the brush answers every kind; null leaves
        // the choice to the dialog's default.
        if (message == WM_CTLCOLORSTATIC) colourDcs.push_back(dc);
        return brush;
    }
};

struct WindowDeleter {
    void operator()(HWND window) const { DestroyWindow(window); }
};
using UniqueWindow = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDeleter>;

struct BrushDeleter {
    void operator()(HBRUSH brush) const { DeleteObject(brush); }
};
using UniqueBrush = std::unique_ptr<std::remove_pointer_t<HBRUSH>, BrushDeleter>;

UniqueWindow MakeStatic() {
    // Without WS_VISIBLE the popup stays hidden. A failed creation gives an empty pointer, for
    // which the deleter does not run.
    return UniqueWindow(CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 50, 20, nullptr, nullptr,
                                        GetModuleHandleW(nullptr), nullptr));
}

// Runs the thread's messages until done() holds.
template <typename Done>
void PumpUntil(Done done) {
    MSG message{};
    // done() is tested before each wait, so no message is taken once it holds. Requiring a result
    // above 0 ends the loop on WM_QUIT (0) and on an error (-1).
    while (!done() && GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}
}  // namespace

TEST(CWindowTest, AttachSubclassesAndDetachRestores) {
    UniqueWindow window = MakeStatic();
    ASSERT_TRUE(window);
    const LONG_PTR original = GetWindowLongPtrW(window.get(), GWLP_WNDPROC);

    Probe probe, second;
    ASSERT_TRUE(probe.Attach(window.get()));
    EXPECT_EQ(CWindow::FromHandle(window.get()), &probe);
    EXPECT_FALSE(second.Attach(window.get())) << "one object per window";
    // The temporary window lives until the whole expression is evaluated, so Attach is given a
    // live handle and must refuse because probe already has a window.
    EXPECT_FALSE(probe.Attach(MakeStatic().get())) << "one window per object";
    EXPECT_FALSE(second.Attach(nullptr));

    // Handled by the object, then by the control's own procedure.
    SetWindowTextW(window.get(), L"seen");
    EXPECT_TRUE(probe.Saw(WM_SETTEXT));
    wchar_t text[16] = L"";
    GetWindowTextW(window.get(), text, 16);
    EXPECT_STREQ(text, L"seen");

    EXPECT_EQ(probe.Detach(), window.get());
    EXPECT_EQ(probe.GetSafeHwnd(), nullptr);
    EXPECT_EQ(CWindow::FromHandle(window.get()), nullptr);
    EXPECT_EQ(GetWindowLongPtrW(window.get(), GWLP_WNDPROC), original);
    probe.messages.clear();
    SetWindowTextW(window.get(), L"unseen");
    EXPECT_TRUE(probe.messages.empty());
}

TEST(CWindowTest, LetsGoWhenTheWindowIsDestroyed) {
    UniqueWindow window = MakeStatic();
    Probe probe;
    ASSERT_TRUE(probe.Attach(window.get()));
    // Ownership is given up first, otherwise the deleter would destroy the same handle again at
    // the end of the test.
    HWND handle = window.release();
    DestroyWindow(handle);
    EXPECT_TRUE(probe.Saw(WM_NCDESTROY));
    EXPECT_EQ(probe.GetSafeHwnd(), nullptr);
    EXPECT_EQ(CWindow::FromHandle(handle), nullptr);
}

TEST(CWindowTest, TimersReachOnTimerUntilKilled) {
    UniqueWindow window = MakeStatic();
    Probe probe;
    ASSERT_TRUE(probe.Attach(window.get()));
    EXPECT_EQ(probe.SetTimer(5, 10), 5u);
    // The count is checked after each dispatched message, so the loop stops at the second tick and
    // the log is exactly {5, 5}.
    PumpUntil([&] { return probe.timers.size() >= 2; });
    EXPECT_EQ(probe.timers, (std::vector<UINT_PTR>{5, 5}));
    EXPECT_TRUE(probe.KillTimer(5));
    EXPECT_FALSE(probe.KillTimer(5));

    Probe unattached;
    EXPECT_EQ(unattached.SetTimer(1, 10), 0u);
}

// A template-made dialog with its two labels bound to objects by id.
class BoundControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dialog.Create(nullptr));
        ASSERT_TRUE(label.SubclassDlgItem(IDC_LABEL, dialog.GetSafeHwnd()));
        ASSERT_TRUE(button.SubclassDlgItem(IDC_PRESS, dialog.GetSafeHwnd()));
    }

    // Declared before the probes, so it is destroyed after them.
    CDialog dialog{IDD_TEST_DIALOG};
    Probe label, button;
};

TEST_F(BoundControlsTest, ControlObjectsGetTheControlsMessages) {
    HWND labelWindow = GetDlgItem(dialog.GetSafeHwnd(), IDC_LABEL);
    EXPECT_EQ(label.GetSafeHwnd(), labelWindow);
    EXPECT_EQ(CWindow::FromHandle(labelWindow), &label);
    Probe nothing;
    EXPECT_FALSE(nothing.SubclassDlgItem(9999, dialog.GetSafeHwnd()));

    SetDlgItemTextW(dialog.GetSafeHwnd(), IDC_LABEL, L"bound");
    EXPECT_TRUE(label.Saw(WM_SETTEXT));
    EXPECT_FALSE(button.Saw(WM_SETTEXT));
    SendMessageW(button.GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageW(button.GetSafeHwnd(), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_TRUE(button.Saw(WM_LBUTTONDOWN));
    EXPECT_TRUE(button.Saw(WM_LBUTTONUP));

    // Destroying the dialog takes its controls with it; the objects let go.
    dialog.DestroyWindow();
    EXPECT_EQ(label.GetSafeHwnd(), nullptr);
    EXPECT_EQ(button.GetSafeHwnd(), nullptr);
}

TEST_F(BoundControlsTest, ColourMessagesAreReflectedToTheControlThatAsked) {
    UniqueBrush brush(CreateSolidBrush(RGB(10, 200, 30)));
    label.brush = brush.get();
    HWND window = dialog.GetSafeHwnd();
    HDC dc = GetDC(window);

    auto ask = [&](int id) {
        return reinterpret_cast<HBRUSH>(SendMessageW(window, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                                     reinterpret_cast<LPARAM>(GetDlgItem(window, id))));
    };
    EXPECT_EQ(ask(IDC_LABEL), brush.get());
    EXPECT_EQ(label.colourDcs, std::vector<HDC>{dc});
    EXPECT_NE(ask(IDC_OTHER_LABEL), brush.get()) << "no object: the dialog's default";
    label.brush = nullptr;
    EXPECT_NE(ask(IDC_LABEL), brush.get()) << "no brush from the object: the dialog's default";
    // The first and third requests make two entries; the one for the other label reached no probe.
    EXPECT_EQ(label.colourDcs.size(), 2u);
    ReleaseDC(window, dc);

    // The label asks by itself when it paints.
    label.brush = brush.get();
    label.colourDcs.clear();
    ShowWindow(window, SW_SHOWNOACTIVATE);
    // RDW_UPDATENOW paints before the call returns, so no message loop is needed.
    RedrawWindow(label.GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    EXPECT_FALSE(label.colourDcs.empty());
    // The label still holds the raw brush handle, so its window goes before the brush is deleted
    // at the end of this body.
    dialog.DestroyWindow();
}
