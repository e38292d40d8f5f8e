/*
 * Provides the shared parent dialog, the mouse input, the message pumping and the bitmap
 * comparison that the control tests build on. The dialog is created once and kept across suites,
 * while children and recorded clicks belong to a single test. Mouse functions only queue input;
 * nothing reaches a control until PumpFor dispatches messages on the same thread, so each input
 * call must be followed by pumping before its effect is checked.
 */
#include "TrsTestParent.h"

#include "ControlsTestSupport.h"
#include "TrsTestResources.h"

namespace trstest {

HWND TrsParentTest::s_parent = nullptr;
std::vector<int> TrsParentTest::s_clicks;

void RenderLog::RequestRender(CTRSWnd* control) {
    // The slot is read at the moment of the request, so the log keeps the picture shown then even
    // if the button changes later.
    auto* button = dynamic_cast<CTRSButton*>(control);
    requests.push_back({control, button ? button->CurrentSlot() : -1});
}

std::vector<int> RenderLog::Slots() const {
    std::vector<int> slots;
    for (const Request& request : requests) slots.push_back(request.slot);
    return slots;
}

INT_PTR CALLBACK TrsParentTest::ParentProc(HWND, UINT message, WPARAM wParam, LPARAM) {
    // For a control's notification the high word of wParam holds the code and the low word the
    // control's id.
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        s_clicks.push_back(LOWORD(wParam));
        return TRUE;
    }
    // TRUE for WM_INITDIALOG lets the system set the default focus; FALSE for other messages
    // leaves them to the dialog's default handling.
    return message == WM_INITDIALOG;
}

void TrsParentTest::SetUpTestSuite() {
    // Runs once per suite, so later suites find the dialog already there and reuse it.
    if (s_parent) return;
    s_parent = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_TRS_PARENT), nullptr,
                                  &TrsParentTest::ParentProc, 0);
    // No failure is raised here; the ASSERT in SetUp reports the missing dialog in each test.
    if (!s_parent) return;
    // On top and in front, so the mouse reaches the controls.
    SetWindowPos(s_parent, HWND_TOPMOST, 100, 100, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    SetForegroundWindow(s_parent);
    PumpFor(50);
}

// The parent outlives the suites: it goes away once, after the last test.
void TrsParentTest::TearDownTestSuite() {}

void TrsParentTest::DestroyParent() {
    if (s_parent) DestroyWindow(s_parent);
    // Clearing the handle makes a second call harmless and lets SetUpTestSuite create a new
    // dialog.
    s_parent = nullptr;
}

namespace {
class ParentEnvironment : public ::testing::Environment {
public:
    void TearDown() override { TrsParentTest::DestroyParent(); }
};
// Registered during static initialisation, before the tests run. googletest owns the object and
// deletes it, so it must not be deleted here.
const auto* const kParentEnvironment = ::testing::AddGlobalTestEnvironment(new ParentEnvironment);
}  // namespace

void TrsParentTest::SetUp() {
    ASSERT_NE(s_parent, nullptr) << "the parent dialog could not be created";
    // The list is static and would otherwise carry clicks over from the previous test.
    s_clicks.clear();
    // Starting outside the parent makes the first move onto a control a real entry.
    MoveMouse(Away());
    PumpFor(20);
}

void TrsParentTest::TearDown() {
    // googletest calls TearDown before destroying the fixture, so the control objects bound to
    // these windows are still alive here.
    for (HWND child : m_children) DestroyWindow(child);
    m_children.clear();
    MoveMouse(Away());
    PumpFor(20);
}

HWND TrsParentTest::AddChild(int id, const wchar_t* className, DWORD style, const RECT& rect, const wchar_t* text) {
    // The rectangle holds edges but the call wants a size: {60, 30, 100, 60} becomes 40x30 at
    // 60,30. For a child window the menu argument carries the id.
    HWND child = CreateWindowExW(0, className, text, WS_CHILD | style, rect.left, rect.top, rect.right - rect.left,
                                 rect.bottom - rect.top, s_parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 GetModuleHandleW(nullptr), nullptr);
    if (child) m_children.push_back(child);
    return child;
}

POINT TrsParentTest::CentreOnScreen(HWND window, int dx) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return {(rect.left + rect.right) / 2 + dx, (rect.top + rect.bottom) / 2};
}

POINT TrsParentTest::Away() {
    RECT rect{};
    GetWindowRect(s_parent, &rect);
    // The screen must reach past the dialog's lower right corner for this point to lie outside it.
    return {rect.right + 40, rect.bottom + 40};
}

void TrsParentTest::MoveMouse(POINT screen) {
    // Absolute coordinates are normalised to 0..65535 over the primary screen.
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    INPUT input{};
    input.type = INPUT_MOUSE;
    // Dividing by width - 1 maps the last pixel to the end of the range: on a 1920 pixel wide
    // screen x 0 gives 0 and x 1919 gives 65535.
    input.mi.dx = MulDiv(screen.x, 65535, width - 1);
    input.mi.dy = MulDiv(screen.y, 65535, height - 1);
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &input, sizeof input);
}

void TrsParentTest::LeftButton(bool down) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    // The event carries no position and acts wherever the cursor is, so MoveMouse has to come
    // first.
    input.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    SendInput(1, &input, sizeof input);
}

void TrsParentTest::PumpFor(DWORD milliseconds) {
    const ULONGLONG end = GetTickCount64() + milliseconds;
    for (;;) {
        MSG message{};
        // Empties the queue before looking at the clock, so even a time of 0 dispatches what is
        // already waiting.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Read once for both the test and the subtraction, so end - now is above zero and cannot
        // wrap around.
        const ULONGLONG now = GetTickCount64();
        if (now >= end) return;
        // Sleeps until a message arrives or the time is up, then loops to dispatch it.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
    }
}

std::unique_ptr<Gdiplus::Bitmap> ClientBitmap(HWND parent, Gdiplus::ARGB fill) {
    RECT client{};
    GetClientRect(parent, &client);
    return controlstest::MakeBitmap(client.right, client.bottom, fill);
}

std::vector<POINT> Differences(Gdiplus::Bitmap& a, Gdiplus::Bitmap& b) {
    std::vector<POINT> points;
    const int width = static_cast<int>(a.GetWidth()), height = static_cast<int>(a.GetHeight());
    // A size mismatch or failed lock returns the impossible point -1,-1, so a caller expecting no
    // differences fails instead of passing.
    if (static_cast<int>(b.GetWidth()) != width || static_cast<int>(b.GetHeight()) != height) return {{-1, -1}};
    const Gdiplus::Rect all(0, 0, width, height);
    Gdiplus::BitmapData dataA{}, dataB{};
    if (a.LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &dataA) != Gdiplus::Ok) return {{-1, -1}};
    if (b.LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &dataB) != Gdiplus::Ok) {
        a.UnlockBits(&dataA);
        return {{-1, -1}};
    }
    for (int y = 0; y < height; ++y) {
        // Stride counts bytes and can be negative, so the row is found on a byte pointer before
        // the cast to 32-bit pixels.
        const auto* rowA = reinterpret_cast<const uint32_t*>(static_cast<const BYTE*>(dataA.Scan0) + y * dataA.Stride);
        const auto* rowB = reinterpret_cast<const uint32_t*>(static_cast<const BYTE*>(dataB.Scan0) + y * dataB.Stride);
        for (int x = 0; x < width; ++x)
            if (rowA[x] != rowB[x]) points.push_back({x, y});
    }
    b.UnlockBits(&dataB);
    a.UnlockBits(&dataA);
    return points;
}

}  // namespace trstest
