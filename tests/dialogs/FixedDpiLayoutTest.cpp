/*
 * Checks the reading of dialog templates from the program's resources and the layout that places a
 * dialog's controls for a given DPI with a font of its own. The parser tests compare header fields
 * and item rectangles with known templates and feed in shortened bytes. The layout tests create a
 * real dialog, apply the layout with the same template ID, and read back positions and fonts from
 * the windows. One further test writes the measured geometry to a file named by an environment
 * variable and is skipped without it.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "DialogTemplate.h"
#include "FixedDpiLayout.h"

namespace {
// TRUE for WM_INITDIALOG lets the dialog manager set the default focus; FALSE for the rest leaves
// the messages to its default handling.
INT_PTR CALLBACK Procedure(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

HMODULE Self() { return GetModuleHandleW(nullptr); }

// GetObjectW returns the face the font was created with, not the one the font mapper may have put
// in its place, so this shows which name the layout chose.
std::wstring FaceOf(HFONT font) {
    LOGFONTW logFont{};
    GetObjectW(font, sizeof logFont, &logFont);
    return logFont.lfFaceName;
}

// Runs only when a font matches, so one call is proof enough; returning 0 ends the enumeration.
int CALLBACK FaceFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

// DEFAULT_CHARSET with a face name enumerates that face in whatever character sets it has. The
// flag stays false when the callback is never called. Copying at most LF_FACESIZE - 1 characters
// into the zeroed structure keeps the name terminated.
bool Installed(const wchar_t* face) {
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    wcsncpy(wanted.lfFaceName, face, LF_FACESIZE - 1);
    bool found = false;
    HDC screen = GetDC(nullptr);
    EnumFontFamiliesExW(screen, &wanted, FaceFound, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    return found;
}

// Holds one window per test; a test that needs a second dialog creates and destroys that one
// itself.
class FixedDpiLayoutTest : public ::testing::Test {
protected:
    HWND Create(WORD id) {
        m_window = CreateDialogParamW(Self(), MAKEINTRESOURCEW(id), nullptr, Procedure, 0);
        EXPECT_NE(m_window, nullptr);
        return m_window;
    }
    // Runs after the test body, so a layout that is a local of the test is gone before its window
    // is destroyed.
    void TearDown() override {
        if (m_window) DestroyWindow(m_window);
    }
    HWND m_window = nullptr;
};
}  // namespace

TEST(DialogTemplateTest, ReadsBothHeaderFormsAndTheItems) {
    struct Case {
        WORD id;
        bool extended, setFont;
        WORD points, weight;
        bool italic;
        const wchar_t* face;
        // In dialog units, with the width and height in the right and bottom members: {10, 40,
        // 100, 8} is a control 100 wide and 8 high at 10, 40.
        std::vector<RECT> items;
    };
    // Template 203 has the older header, which stores no weight or italic flag, so they are
    // expected as 0 and false. Template 204 sets no font, so its size is 0 and its face empty.
    const Case cases[] = {
        {201, true, true, 8, 400, false, L"Arial", {{10, 10, 50, 14}, {10, 40, 100, 8}, {7, 83, 181, 9}}},
        {202, true, true, 9, 700, true, L"No Such Face", {{5, 5, 60, 10}}},
        {203, false, true, 8, 0, false, L"Arial", {{20, 30, 40, 12}}},
        {204, true, false, 0, 0, false, L"", {{4, 4, 40, 8}}},
    };
    for (const Case& c : cases) {
        auto dialog = DialogTemplate::Load(Self(), c.id);
        ASSERT_TRUE(dialog) << c.id;
        EXPECT_EQ(dialog->extended, c.extended) << c.id;
        EXPECT_EQ(dialog->setFont, c.setFont) << c.id;
        EXPECT_EQ(dialog->pointSize, c.points) << c.id;
        EXPECT_EQ(dialog->weight, c.weight) << c.id;
        EXPECT_EQ(dialog->italic, c.italic) << c.id;
        EXPECT_EQ(dialog->face, c.face) << c.id;
        // Has to stop the test on a mismatch, because the loop below indexes both lists by the
        // same counter.
        ASSERT_EQ(dialog->items.size(), c.items.size()) << c.id;
        for (size_t i = 0; i < c.items.size(); ++i)
            EXPECT_TRUE(EqualRect(&dialog->items[i].rect, &c.items[i])) << c.id << " item " << i;
    }
    EXPECT_FALSE(DialogTemplate::Load(Self(), 299));
}

TEST(DialogTemplateTest, CutShortIsRejected) {
    HRSRC found = FindResourceW(Self(), MAKEINTRESOURCEW(201), MAKEINTRESOURCEW(5));
    ASSERT_NE(found, nullptr);
    auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(Self(), found)));
    size_t size = SizeofResource(Self(), found);
    // The whole template must parse first; otherwise the rejections below would prove nothing
    // about the cuts.
    ASSERT_TRUE(DialogTemplate::Parse(bytes, size));
    // The cuts go from no bytes at all, through 3 and 20, which both end inside the fixed 26 bytes
    // of an extended header, to half the template and ten bytes short of its end.
    for (size_t cut : {size_t{0}, size_t{3}, size_t{20}, size / 2, size - 10})
        EXPECT_FALSE(DialogTemplate::Parse(bytes, cut)) << cut;
}

// Template 201 (Arial 8, 200 x 100 dialog units) laid out by hand. Arial 8
// points at 96 DPI is a font of height -11; the prefix's Arial (Liberation
// Sans) draws the 52 letters 334 pixels wide and is 12 pixels high, so the
// base units are (334 / 26 + 1) / 2 = (12 + 1) / 2 = 6 across and 12 down.
// The third control, at 7, 83 with 181 x 9 units: left 7 x 6 / 4 = 10.5,
// + 0.5 = 11; top 83 x 12 / 8 = 124.5 -> 125; width 181 x 6 / 4 = 271.5
// -> 272; height 9 x 12 / 8 = 13.5 -> 14.
TEST_F(FixedDpiLayoutTest, PixelGeometryFromTheTemplateAt96Dpi) {
    {
        // What the figures were worked out from.
        HFONT arial = CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, L"Arial");
        HDC screen = GetDC(nullptr);
        HGDIOBJ old = SelectObject(screen, arial);
        SIZE letters{};
        GetTextExtentPoint32W(screen, L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", 52, &letters);
        TEXTMETRICW metrics{};
        GetTextMetricsW(screen, &metrics);
        // A font must not be deleted while it is selected into a device context, so the old one
        // goes back first.
        SelectObject(screen, old);
        ReleaseDC(nullptr, screen);
        DeleteObject(arial);
        ASSERT_EQ(letters.cx, 334) << "not the Arial the rectangles were worked out for";
        ASSERT_EQ(metrics.tmHeight, 12) << "not the Arial the rectangles were worked out for";
    }
    HWND window = Create(201);
    FixedDpiLayout layout;
    ASSERT_TRUE(layout.Apply(window, 201, 96, Self()));
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 300) << "200 x 6 / 4";
    EXPECT_EQ(client.bottom, 150) << "100 x 12 / 8";
    const RECT placedAt[] = {
        {15, 15, 15 + 75, 15 + 21},     // 10, 10, 50 x 14 units
        {15, 60, 15 + 150, 60 + 12},    // 10, 40, 100 x 8
        {11, 125, 11 + 272, 125 + 14},  // 7, 83, 181 x 9
    };
    // The dialog manager creates the controls in template order and GW_HWNDNEXT follows that
    // order, so the expected rectangles must be listed in it too.
    HWND child = GetWindow(window, GW_CHILD);
    for (const RECT& expected : placedAt) {
        ASSERT_NE(child, nullptr);
        RECT placed{};
        GetWindowRect(child, &placed);
        // Two points, so both corners are converted from screen to client coordinates.
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&placed), 2);
        EXPECT_EQ(placed.left, expected.left) << GetDlgCtrlID(child);
        EXPECT_EQ(placed.top, expected.top) << GetDlgCtrlID(child);
        EXPECT_EQ(placed.right, expected.right) << GetDlgCtrlID(child);
        EXPECT_EQ(placed.bottom, expected.bottom) << GetDlgCtrlID(child);
        EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0)), layout.GetDialogFont());
        child = GetWindow(child, GW_HWNDNEXT);
    }
    LOGFONTW font{};
    GetObjectW(layout.GetDialogFont(), sizeof font, &font);
    // 8 x 96 / 72 = 10.67, rounded to 11; the minus sign asks for a character height rather than a
    // cell height.
    EXPECT_EQ(font.lfHeight, -11) << "8 points at 96 DPI";
}

TEST_F(FixedDpiLayoutTest, FacesFallBack) {
    // Every test prefix has Arial (Liberation Sans under that name).
    ASSERT_TRUE(Installed(L"Arial"));
    const std::wstring fallback = L"Arial";
    EXPECT_EQ(FixedDpiLayout::ChooseFace(L"No Such Face"), fallback);
    HWND window = Create(202);
    FixedDpiLayout layout;
    ASSERT_TRUE(layout.Apply(window, 202, 96, Self()));
    EXPECT_EQ(FaceOf(layout.GetDialogFont()), fallback);
    LOGFONTW font{};
    GetObjectW(layout.GetDialogFont(), sizeof font, &font);
    EXPECT_EQ(font.lfWeight, 700);
    EXPECT_TRUE(font.lfItalic);
    EXPECT_EQ(font.lfHeight, -12) << "9 points at 96 DPI";

    FixedDpiLayout noFont;
    HWND plain = CreateDialogParamW(Self(), MAKEINTRESOURCEW(204), nullptr, Procedure, 0);
    ASSERT_TRUE(noFont.Apply(plain, 204, 96, Self()));
    // A template without a font gets Tahoma where it is installed and otherwise the same fallback
    // as an unknown face.
    EXPECT_EQ(FaceOf(noFont.GetDialogFont()), Installed(L"Tahoma") ? L"Tahoma" : fallback);
    // Remove gives the controls their earlier font back, so it comes while the window still
    // exists.
    noFont.Remove();
    DestroyWindow(plain);
}

TEST_F(FixedDpiLayoutTest, ApplyingTwiceKeepsOneFontAndTheFirstPrevious) {
    HWND window = Create(201);
    // Must be read before the first Apply, since it is what Remove has to restore at the end.
    HFONT before = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    FixedDpiLayout layout;
    ASSERT_TRUE(layout.Apply(window, 201, 96, Self()));
    HFONT first = layout.GetDialogFont();
    ASSERT_TRUE(layout.Apply(window, 201, 96, Self()));
    // GetObjectType returns 0 for a handle that is no longer a GDI object.
    EXPECT_EQ(GetObjectType(first), 0u) << "the first font is deleted";
    // If the second Apply took its own first font as the previous one, Remove would hand the
    // controls a font that is already deleted.
    EXPECT_EQ(layout.GetPreviousFont(), before);
    // The controls show what the dialog was given (the dialog manager keeps its own answer to WM_GETFONT).
    HWND control = GetWindow(window, GW_CHILD);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), layout.GetDialogFont());
    HFONT second = layout.GetDialogFont();
    layout.Remove();
    EXPECT_EQ(GetObjectType(second), 0u);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), before);
    EXPECT_EQ(layout.GetWindow(), nullptr);
}

// Written for dpi-geometry-test.sh, which runs it at several display DPIs.
TEST_F(FixedDpiLayoutTest, GeometryForThisDisplay) {
    const char* out = std::getenv("VR_GEOMETRY_OUT");
    if (!out) GTEST_SKIP() << "run by dpi-geometry-test.sh";
    HWND window = Create(201);
    RECT created{};
    GetWindowRect(window, &created);
    FixedDpiLayout layout;
    // The layout is asked for 96 DPI whatever the display has, while the file's first line records
    // the display's real DPI, so runs on different displays can be compared line by line.
    ASSERT_TRUE(layout.Apply(window, 201, 96, Self()));
    HDC screen = GetDC(nullptr);
    int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    FILE* file = std::fopen(out, "w");
    ASSERT_NE(file, nullptr);
    std::fprintf(file, "display_dpi=%d\n", dpi);
    RECT client{};
    GetClientRect(window, &client);
    std::fprintf(file, "dialog client %ld x %ld\n", client.right, client.bottom);
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT placed{};
        GetWindowRect(child, &placed);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&placed), 2);
        std::fprintf(file, "control %d at %ld, %ld size %ld x %ld\n", GetDlgCtrlID(child), placed.left, placed.top,
                     placed.right - placed.left, placed.bottom - placed.top);
    }
    std::fclose(file);
}
