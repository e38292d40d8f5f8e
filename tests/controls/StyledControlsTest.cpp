// The inner dialogs' own controls on a real shown window: the GDI+ text
// static, the styled button and the logo picture, read back from the screen.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "CButtonEx.h"
#include "CCustomStatic.h"
#include "CPictureStatic.h"
#include "ControlsTestSupport.h"
#include "DibSurface.h"
#include "DpiSize.h"
#include "FrameTestSupport.h"

using frametest::Capture;
using frametest::CaptureScreen;

namespace {

// A COLORREF has red in its low byte, a captured pixel has blue there: this colour is 0x600000
// here and 0x000060 in a capture. Comparisons must rebuild it channel by channel.
constexpr COLORREF kParentColour = RGB(0, 0, 96);
// Pixel (x, y) of a styled control shows skin pixel (x + 10, y + 20). AttachStyled and FindInk
// both rely on this offset.
constexpr POINT kSkinOrigin{10, 20};
constexpr Gdiplus::ARGB kTextColour = 0xFF727272;

// The skin stand-in: every pixel different from its neighbours, so a piece
// copied from the wrong place shows.
uint32_t Pattern(int x, int y) { return (static_cast<uint32_t>(x % 256) << 16) | ((y % 256) << 8) | 0xA0; }

int Channel(uint32_t colour, int shift) { return static_cast<int>((colour >> shift) & 0xFF); }

// The largest difference in one colour channel, with the top byte ignored. For 0x727272 against
// 0x0A14A0 the channels differ by 104, 94 and 46, so the result is 104.
int Deviation(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift : {0, 8, 16}) worst = std::max(worst, std::abs(Channel(a, shift) - Channel(b, shift)));
    return worst;
}

// The window the controls live on: a plain popup painted in one colour that
// hands the controls' colour queries back to them.
class ParentWindow : public CWindow {
public:
    // DefWindowProcW erases with the class brush, so the parent needs no paint code; Windows owns
    // the brush once the class is registered. The window is topmost because the tests read the
    // screen, where another window on top would be captured instead.
    static HWND Make() {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hbrBackground = CreateSolidBrush(kParentColour);
        windowClass.lpszClassName = L"StyledControlsParent";
        RegisterClassW(&windowClass);
        return CreateWindowExW(WS_EX_TOPMOST, L"StyledControlsParent", L"styled controls", WS_POPUP | WS_VISIBLE, 100,
                               100, 520, 320, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
};

// All tests share one parent window, its attached object and one skin surface, while the child
// windows belong to the single test. The parent outlives the suite and is destroyed by
// ParentEnvironment.
class StyledControlsTest : public ::testing::Test {
public:
    // Public because ParentEnvironment calls it. It also works when the suite never ran, as
    // deleting null does nothing and the window handle is checked, and clearing the pointers makes
    // a second call harmless.
    static void DestroyParent() {
        delete s_parentObject;
        s_parentObject = nullptr;
        if (s_parent) DestroyWindow(s_parent);
        s_parent = nullptr;
        delete s_skin;
        s_skin = nullptr;
    }

protected:
    static void SetUpTestSuite() {
        // If the suite is set up again while the parent still exists, the parent and the skin are
        // kept.
        if (s_parent) return;
        s_parent = ParentWindow::Make();
        s_parentObject = new ParentWindow;
        s_parentObject->Attach(s_parent);
        s_skin = new DibSurface(400, 300);
        Pump(100);
    }

    void SetUp() override {
        ASSERT_NE(s_parent, nullptr);
        ASSERT_TRUE(controlstest::ArialAvailable()) << controlstest::kNoArial;
        // A test may repaint the shared skin in other colours, so each test starts by restoring
        // the pattern that FindInk compares with.
        FillSkin();
    }
    // Tests with several cases also call this between them. Clearing the list keeps the later call
    // by gtest from destroying the same handles twice.
    void TearDown() override {
        for (HWND child : m_children) DestroyWindow(child);
        m_children.clear();
        Pump(50);
    }

    static void FillSkin(uint32_t (*colour)(int, int) = &Pattern) {
        for (int y = 0; y < s_skin->Height(); ++y)
            for (int x = 0; x < s_skin->Width(); ++x) s_skin->At(x, y) = colour(x, y);
        GdiFlush();
    }

    // The rectangle gives edges in the parent's client area, not a size: {10, 10, 330, 30} makes a
    // control of 320 x 20. A failed creation returns null and is not recorded for TearDown.
    HWND AddChild(const wchar_t* className, DWORD style, const RECT& rect, const wchar_t* text) {
        HWND child = CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, rect.left, rect.top,
                                     rect.right - rect.left, rect.bottom - rect.top, s_parent, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
        if (child) m_children.push_back(child);
        return child;
    }

    // A text static styled as the dialogs style theirs.
    void AttachStyled(CCustomStatic& text, HWND window, bool centred = false) {
        // A fatal failure here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(text.Attach(window));
        text.fontStyle = Gdiplus::FontStyleBold;
        text.SetFontFamily(L"Arial");
        text.textColor = kTextColour;
        // Scaling against the DPI keeps the pixel height constant: at 120 DPI 8 points become 6.4,
        // and both 6.4 x 120 / 72 and 8 x 96 / 72 are 10.67 pixels.
        text.emSize = DpiIndependentPoints(8.0f);
        text.stringFormat.SetAlignment(centred ? Gdiplus::StringAlignmentCenter : Gdiplus::StringAlignmentNear);
        text.backgroundMode = true;
        text.SetBackground(s_skin->Dc(), kSkinOrigin);
        // Must come last: the control keeps its composed picture, and style values set after it
        // was composed show only once it is discarded.
        text.DiscardDrawing();
    }

    // Dispatches this thread's messages for at least the given time. The loop tests its condition
    // at the end, so the queue is emptied once even for 0 milliseconds.
    static void Pump(DWORD milliseconds) {
        const ULONGLONG end = GetTickCount64() + milliseconds;
        do {
            MSG message{};
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            Sleep(5);
        } while (GetTickCount64() < end);
    }

    // The control as the screen shows it, once its paints are through.
    static Capture Shot(HWND window, int extraBelow = 0) {
        // UpdateWindow has a pending paint handled at once; the pumping after it gives the screen
        // time to show the result before it is captured.
        UpdateWindow(window);
        Pump(80);
        RECT rect{};
        GetWindowRect(window, &rect);
        // Rows below the control let a test see whether drawing ran over its bottom edge.
        rect.bottom += extraBelow;
        return CaptureScreen(rect);
    }

    // Pixels that are not the skin behind the control: the text's ink.
    struct Ink {
        // The start values lie beyond any real coordinate, so the first ink pixel replaces all
        // four edges. Without ink, count stays 0 and right and bottom stay -1, which would pass a
        // "less than" check; test count or a lower bound as well.
        int count = 0, left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
    };
    // The limit of 24 skips faint antialiased edges. Solid text is found wherever it falls, since
    // its blue 0x72 is 46 away from the pattern's constant 0xA0. It works only while the skin
    // holds Pattern. A negative rows means the whole capture.
    static Ink FindInk(const Capture& shot, int rows = -1) {
        Ink ink;
        const int height = rows < 0 ? shot.height : rows;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < shot.width; ++x)
                if (Deviation(shot.At(x, y), Pattern(x + kSkinOrigin.x, y + kSkinOrigin.y)) > 24) {
                    ++ink.count;
                    ink.left = std::min(ink.left, x);
                    ink.right = std::max(ink.right, x);
                    ink.top = std::min(ink.top, y);
                    ink.bottom = std::max(ink.bottom, y);
                }
        return ink;
    }

    static HWND s_parent;
    static ParentWindow* s_parentObject;
    static DibSurface* s_skin;

private:
    std::vector<HWND> m_children;
};

HWND StyledControlsTest::s_parent = nullptr;
ParentWindow* StyledControlsTest::s_parentObject = nullptr;
DibSurface* StyledControlsTest::s_skin = nullptr;

class ParentEnvironment : public ::testing::Environment {
public:
    // Runs after all tests of the program, so the parent is not rebuilt for each of them.
    void TearDown() override { StyledControlsTest::DestroyParent(); }
};
const auto* const kParentEnvironment = ::testing::AddGlobalTestEnvironment(new ParentEnvironment);

TEST_F(StyledControlsTest, ShorterTextLeavesNothingOfTheLongerOne) {
    CCustomStatic status;
    AttachStyled(status, AddChild(L"STATIC", SS_LEFT, {10, 10, 330, 30}, L"Checking for updates..."));
    EXPECT_EQ(status.text, L"Checking for updates...") << "the template's text is taken over";

    status.SetText(L"There are no updates available at this time.");
    const Ink longer = FindInk(Shot(status.GetSafeHwnd()));
    // Without ink far to the right first, the check for leftovers below would prove nothing.
    ASSERT_GT(longer.right, 200) << "the long text reaches far to the right";

    status.SetText(L"OK.");
    const Capture shot = Shot(status.GetSafeHwnd());
    const Ink shorter = FindInk(shot);
    EXPECT_GT(shorter.count, 10);
    EXPECT_LT(shorter.right, 40) << "ink right of the short text is what is left of the long one";
    // Everything right of the short text is the skin piece, exactly.
    int off = 0;
    // Starts at column 60, clear of the short text, whose ink must end before 40. The comparison
    // is exact: the pixel at (60, 0) must be Pattern(70, 20), which is 0x4614A0.
    for (int y = 0; y < shot.height; ++y)
        for (int x = 60; x < shot.width; ++x)
            off += (shot.At(x, y) & 0xFFFFFF) != Pattern(x + kSkinOrigin.x, y + kSkinOrigin.y);
    EXPECT_EQ(off, 0) << "pixels that differ from the skin behind the control";
}

TEST_F(StyledControlsTest, LongTextWrapsAndIsCutAtTheBottomEdge) {
    CCustomStatic status;
    const RECT rect{20, 60, 120, 90};
    AttachStyled(status, AddChild(L"STATIC", SS_LEFT, rect, L""));
    status.SetText(L"one two three four five six seven eight nine ten eleven twelve thirteen fourteen");
    const int below = 8;
    const Capture shot = Shot(status.GetSafeHwnd(), below);
    const int height = rect.bottom - rect.top;
    // Only the control's own 30 rows are searched. The 8 rows below show the parent's 0x000060,
    // whose blue is 64 away from the pattern's and would count as ink.
    const Ink ink = FindInk(shot, height);
    EXPECT_LT(ink.top, 6) << "first line at the top";
    // The text needs more lines than fit, so ink must reach one of the last three rows.
    EXPECT_GE(ink.bottom, height - 3) << "lines go on down to the bottom edge";
    EXPECT_LT(ink.right, rect.right - rect.left) << "no word runs past the right edge";
    // Below the control the parent shows, untouched by the text.
    for (int y = height; y < height + below; ++y)
        for (int x = 0; x < shot.width; ++x)
            ASSERT_EQ(shot.At(x, y) & 0xFFFFFF,
                      static_cast<uint32_t>((GetRValue(kParentColour) << 16) | (GetGValue(kParentColour) << 8) |
                                            GetBValue(kParentColour)))
                << "at " << x << "," << y;
}

TEST_F(StyledControlsTest, CentredAndLeftAlignment) {
    struct Case {
        bool centred;
        const char* name;
    };
    for (const Case c : {Case{true, "centred"}, Case{false, "left"}}) {
        SCOPED_TRACE(c.name);
        CCustomStatic text;
        AttachStyled(text, AddChild(L"STATIC", SS_LEFT, {10, 120, 310, 150}, L"Ready to install"), c.centred);
        const Capture shot = Shot(text.GetSafeHwnd());
        const Ink ink = FindInk(shot);
        ASSERT_GT(ink.count, 20);
        EXPECT_LT(ink.top, 5) << "top-aligned";
        // ink.right is the last column with ink, hence the - 1: in a control 300 wide, ink from
        // 100 to 199 leaves 100 on both sides.
        const int leftMargin = ink.left, rightMargin = shot.width - 1 - ink.right;
        if (c.centred)
            EXPECT_LE(std::abs(leftMargin - rightMargin), 3) << leftMargin << " vs " << rightMargin;
        else
            EXPECT_LE(leftMargin, 3);
        // The object lives until the end of the loop body, so it lets go of the window before
        // TearDown destroys it. The next case then finds its place on the parent empty.
        text.Detach();
        TearDown();
    }
}

TEST_F(StyledControlsTest, AnUnchangedRepaintOnlyCopiesTheComposedPicture) {
    CCustomStatic text;
    AttachStyled(text, AddChild(L"STATIC", SS_LEFT, {10, 160, 250, 180}, L"Downloading updates..."));
    const Capture first = Shot(text.GetSafeHwnd());
    ASSERT_GT(FindInk(first).count, 20);

    // Neither a new skin nor a new colour shows until the drawing is discarded:
    // a repaint copies what was composed.
    FillSkin([](int, int) -> uint32_t { return 0x00FF00; });
    text.textColor = 0xFFFF0000;
    // The repaint has to be forced, as neither the skin's memory nor the textColor field
    // invalidates the window when written here.
    InvalidateRect(text.GetSafeHwnd(), nullptr, TRUE);
    const Capture repainted = Shot(text.GetSafeHwnd());
    EXPECT_EQ(repainted.pixels, first.pixels);

    text.DiscardDrawing();
    const Capture rebuilt = Shot(text.GetSafeHwnd());
    int green = 0, red = 0;
    for (uint32_t pixel : rebuilt.pixels) {
        green += (pixel & 0xFFFFFF) == 0x00FF00;
        // Antialiased edges mix the red text with the green skin; only pixels that are mostly red
        // are counted.
        red += Channel(pixel, 16) > 160 && Channel(pixel, 8) < 80;
    }
    EXPECT_GT(green, rebuilt.width * rebuilt.height / 2) << "the new skin after the drawing was discarded";
    EXPECT_GT(red, 10) << "the new text colour";
}

TEST_F(StyledControlsTest, AnUnstyledStaticDrawsWhite28PointText) {
    CCustomStatic text;
    ASSERT_TRUE(text.Attach(AddChild(L"STATIC", SS_LEFT, {300, 10, 420, 80}, L"H")));
    const Capture shot = Shot(text.GetSafeHwnd());
    // Counts pixels with both blue and red above 200. The parent's colour, with blue 96 and red 0,
    // can't be mistaken for text.
    int white = 0, top = shot.height, bottom = -1;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (Channel(shot.At(x, y), 0) > 200 && Channel(shot.At(x, y), 16) > 200) {
                ++white;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    EXPECT_GT(white, 100);
    // The capital's height is about 0.69 em (Liberation Sans); 28 points of
    // this display, not scaled to 96 DPI.
    const double em = 28.0 * ScreenDpiX() / 72.0;
    // At 96 DPI the em is 28 x 96 / 72 = 37.3 pixels, so the H should be about 25.8 pixels high,
    // give or take 2.
    EXPECT_NEAR(bottom - top + 1, 0.69 * em, 2.0) << "em " << em << " px";
}

TEST_F(StyledControlsTest, SetTextChangesWhatAnotherProcessReads) {
    CCustomStatic status;
    AttachStyled(status, AddChild(L"STATIC", SS_LEFT, {10, 200, 300, 220}, L"Checking for updates..."));
    status.SetText(L"Update failed.");
    Shot(status.GetSafeHwnd());

    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    const std::wstring out = std::wstring(folder) + L"window-text-read.txt";
    DeleteFileW(out.c_str());
    // The reader is this same program, started again with a filter that leaves only the
    // WindowTextReader test.
    const std::wstring command = L"\"" + std::wstring(exe) + L"\" --gtest_filter=WindowTextReader.*";
    // The child inherits the environment, and a window handle is valid in other processes too, so
    // its decimal value is enough to find the window.
    SetEnvironmentVariableW(L"VR_READ_WINDOW",
                            std::to_wstring(reinterpret_cast<uintptr_t>(status.GetSafeHwnd())).c_str());
    SetEnvironmentVariableW(L"VR_READ_OUT", out.c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into its command line, so it gets a buffer of its own that can be
    // changed.
    std::wstring line = command;
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    // The reader asks the window's text, which needs no answer from this thread.
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // Null removes the variable, so a process started later does not inherit the handle of a
    // window that is gone by then.
    SetEnvironmentVariableW(L"VR_READ_WINDOW", nullptr);

    FILE* file = _wfopen(out.c_str(), L"rb");
    ASSERT_NE(file, nullptr) << "the reader wrote nothing";
    wchar_t read[256] = {};
    // The file holds bare UTF-16 units without a terminator, so the string is built from the
    // count: 14 units for "Update failed.".
    const size_t count = std::fread(read, sizeof(wchar_t), 255, file);
    std::fclose(file);
    DeleteFileW(out.c_str());
    EXPECT_EQ(std::wstring(read, count), L"Update failed.");
}

TEST_F(StyledControlsTest, ButtonTakesFaceWeightSizeAndColour) {
    CButtonEx button;
    ASSERT_TRUE(button.Attach(AddChild(L"BUTTON", BS_PUSHBUTTON, {10, 240, 122, 266}, L"Yes")));
    button.SetFaceName(L"Arial");
    button.SetBold(1);
    button.textColor = RGB(0x72, 0x72, 0x72);
    button.SetPointSize(9.0f);

    // Asks the window for its font and checks that it is the one the object reports. The LOGFONT
    // is a copy, so the tests call this again after each setter.
    auto font = [&] {
        LOGFONTW description{};
        auto handle = reinterpret_cast<HFONT>(SendMessageW(button.GetSafeHwnd(), WM_GETFONT, 0, 0));
        EXPECT_EQ(handle, button.GetButtonFont());
        GetObjectW(handle, sizeof description, &description);
        return description;
    };
    // 9 points at 96 DPI are 12 pixels. At 120 DPI the button gets 9 x 96 / 120
    // = 7.2, truncated to 7 points, 70 tenths x 120 / 720 = 11.67 pixels,
    // rounded to 12 by the point-font creation; at 144 DPI 6 points, 12 pixels.
    const LONG height = -12;
    HDC screen = GetDC(nullptr);
    const int dpiY = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    // The expected height is worked out for these three settings only; any other stops here
    // instead of failing with a puzzling height.
    ASSERT_TRUE(dpiY == 96 || dpiY == 120 || dpiY == 144) << "no height worked out for " << dpiY << " DPI";
    LOGFONTW made = font();
    EXPECT_STREQ(made.lfFaceName, L"Arial");
    EXPECT_EQ(made.lfWeight, FW_BOLD);
    // A negative lfHeight asks for the character height, without the internal leading that a
    // positive one would include.
    EXPECT_EQ(made.lfHeight, height);

    // Each setter changes its attribute only.
    button.SetFaceName(L"Liberation Sans");
    made = font();
    EXPECT_STREQ(made.lfFaceName, L"Liberation Sans");
    EXPECT_EQ(made.lfWeight, FW_BOLD);
    EXPECT_EQ(made.lfHeight, height);
    button.SetBold(2);
    made = font();
    EXPECT_EQ(made.lfWeight, FW_NORMAL) << "only 1 means bold";
    EXPECT_EQ(made.lfHeight, height);

    // The colour query goes to the parent, which hands it to the button.
    HDC dc = CreateCompatibleDC(nullptr);
    // The query is sent by hand with a memory DC, so the text colour that the button sets can be
    // read back from that DC.
    const LRESULT brush = SendMessageW(s_parent, WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(dc),
                                       reinterpret_cast<LPARAM>(button.GetSafeHwnd()));
    EXPECT_EQ(reinterpret_cast<HGDIOBJ>(brush), GetStockObject(NULL_BRUSH));
    EXPECT_EQ(GetTextColor(dc), RGB(0x72, 0x72, 0x72));
    DeleteDC(dc);
}

// The logo over the skin piece: natural size in a larger static, scaled into
// a smaller one; its transparent pixels show the skin.
TEST_F(StyledControlsTest, PictureStaticShowsTheLogoOverTheSkin) {
    const Capture logo = frametest::DecodePngResource(132);
    const Capture skin = frametest::DecodePngResource(129);
    // The sample points and the choice of branch below depend on these widths, so other pictures
    // must fail here first.
    ASSERT_EQ(logo.width, 60);
    ASSERT_EQ(skin.width, 420);
    struct Case {
        const char* name;
        RECT rect;
    };
    // The statics are 80 x 80 and 40 x 40, one on each side of the logo's width of 60.
    for (const Case& c : {Case{"larger", {150, 120, 230, 200}}, Case{"smaller", {250, 120, 290, 160}}}) {
        SCOPED_TRACE(c.name);
        CPictureStatic picture;
        ASSERT_TRUE(picture.Attach(AddChild(L"STATIC", SS_GRAYFRAME, c.rect, L"")));
        // The control was created as SS_GRAYFRAME, so this shows that attaching replaced the type
        // bits of its style.
        EXPECT_EQ(GetWindowLongW(picture.GetSafeHwnd(), GWL_STYLE) & SS_TYPEMASK, 0x0D);
        const POINT origin{40, 70};
        picture.imageId = 132;
        picture.backgroundImageId = 129;
        picture.backgroundOrigin = origin;
        // Cleared together with the invalidation, so that the check for true after the capture
        // proves that a paint has taken place.
        picture.rendered = false;
        InvalidateRect(picture.GetSafeHwnd(), nullptr, FALSE);
        const Capture shot = Shot(picture.GetSafeHwnd());
        EXPECT_TRUE(picture.rendered);
        const int width = c.rect.right - c.rect.left;
        // A fully transparent corner of the logo is the skin behind it.
        EXPECT_LE(Deviation(shot.At(0, 0), skin.At(origin.x, origin.y)), 3);
        // In the 80 pixel static, (70, 70) lies outside the logo and shows skin pixel (110, 140).
        // In the 40 pixel one the logo shrinks by 40 / 60, which brings its point (28, 30) to
        // about (18.7, 20); pixel (19, 20) is compared. Scaling mixes neighbouring pixels, hence
        // the wider tolerance of 40.
        if (width > 60) {
            // Natural size at the top-left; beyond it, the skin.
            EXPECT_LE(Deviation(shot.At(28, 30), logo.At(28, 30)), 3) << "an opaque pixel of the logo";
            EXPECT_LE(Deviation(shot.At(70, 70), skin.At(origin.x + 70, origin.y + 70)), 3);
        } else {
            // Scaled: the logo's centre lands at the static's centre.
            EXPECT_LE(Deviation(shot.At(width / 2 - 1, width / 2), logo.At(28, 30)), 40);
        }
        // As in the alignment test, the object must release its window before TearDown destroys
        // it, because it is still in scope.
        picture.Detach();
        TearDown();
    }
}

// Sizes in pixels at whatever DPI this display has; the DPI script compares
// the file written at 96 and at 144 DPI.
TEST_F(StyledControlsTest, GeometryForThisDisplay) {
    CCustomStatic text;
    AttachStyled(text, AddChild(L"STATIC", SS_LEFT, {10, 10, 330, 30}, L""));
    text.SetText(L"HHHH Checking for updates...");
    const Ink ink = FindInk(Shot(text.GetSafeHwnd()));
    CButtonEx button;
    ASSERT_TRUE(button.Attach(AddChild(L"BUTTON", BS_PUSHBUTTON, {10, 240, 122, 266}, L"Yes")));
    button.SetPointSize(9.0f);
    LOGFONTW made{};
    GetObjectW(button.GetButtonFont(), sizeof made, &made);
    // The file is written only when the variable names one; an ordinary run just checks that there
    // is ink.
    if (const char* out = std::getenv("VR_GEOMETRY_OUT")) {
        FILE* file = std::fopen(out, "w");
        ASSERT_NE(file, nullptr);
        std::fprintf(file, "display_dpi=%d\n", ScreenDpiX());
        // Both edges are inside the ink, hence the + 1: columns 2 to 150 are 149 pixels.
        std::fprintf(file, "text ink %dx%d\n", ink.right - ink.left + 1, ink.bottom - ink.top + 1);
        std::fprintf(file, "button font height %ld\n", made.lfHeight);
        std::fclose(file);
    }
    EXPECT_GT(ink.count, 50);
}

// Run as a second process by the test above: reads a window's text the way
// another program (a screen reader) does.
TEST(WindowTextReader, Read) {
    const char* window = std::getenv("VR_READ_WINDOW");
    const char* out = std::getenv("VR_READ_OUT");
    // An ordinary run of all tests has neither variable set and skips here.
    if (!window || !out) GTEST_SKIP() << "only as the reader of another test";
    // Base 10 matches the std::to_wstring that wrote the handle.
    HWND target = reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoull(window, nullptr, 10)));
    wchar_t text[256] = {};
    const int length = GetWindowTextW(target, text, 256);
    // Binary mode, since text mode would add a byte to every 0x0A and break the two-byte units.
    // The file is created even when no text was read, so a missing file means that the reader did
    // not get this far.
    FILE* file = std::fopen(out, "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(text, sizeof(wchar_t), static_cast<size_t>(std::max(length, 0)), file);
    std::fclose(file);
}

}  // namespace
