#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "CTRSButton.h"
#include "GdiplusInclude.h"
#include "IRenderListener.h"

namespace trstest {

// Counts render requests and notes which slot a button showed at each.
class RenderLog : public IRenderListener {
public:
    struct Request {
        CTRSWnd* control;
        int slot;  // -1 for controls without images
    };
    std::vector<Request> requests;

    void RequestRender(CTRSWnd* control) override;
    std::vector<int> Slots() const;
};

// One shown parent dialog for the whole program (every shown window that goes
// away costs Wine about two seconds without a window manager); each test adds
// fresh child controls, which go away with the test.
class TrsParentTest : public ::testing::Test {
public:
    static void DestroyParent();

protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    static HWND Parent() { return s_parent; }
    // A child of the parent, placed in its client area.
    HWND AddChild(int id, const wchar_t* className, DWORD style, const RECT& rect, const wchar_t* text = L"");

    // Real mouse input through the system's input queue.
    static POINT CentreOnScreen(HWND window, int dx = 0);
    static void MoveMouse(POINT screen);
    static void LeftButton(bool down);
    // A point on the screen outside the parent.
    static POINT Away();

    // Runs the thread's messages until done() holds or the time is up (which
    // only a failure reaches: a loaded machine is slow, not that slow).
    template <typename Done>
    static bool PumpUntil(Done done, DWORD milliseconds = 30000) {
        const ULONGLONG end = GetTickCount64() + milliseconds;
        while (!done()) {
            if (GetTickCount64() >= end) return false;
            PumpFor(10);
        }
        return true;
    }
    // Runs the thread's messages for the given time (to let late ones arrive).
    static void PumpFor(DWORD milliseconds);

    // Ids of the BN_CLICKED commands the parent received.
    static std::vector<int> s_clicks;

private:
    static INT_PTR CALLBACK ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    static HWND s_parent;
    std::vector<HWND> m_children;
};

// A bitmap of the parent's client size in one colour, to draw controls into.
std::unique_ptr<Gdiplus::Bitmap> ClientBitmap(HWND parent, Gdiplus::ARGB fill);
// Points where the two bitmaps (of one size) differ.
std::vector<POINT> Differences(Gdiplus::Bitmap& a, Gdiplus::Bitmap& b);

}  // namespace trstest
