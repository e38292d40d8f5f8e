#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "DialogTemplate.h"
#include "FixedDpiLayout.h"

namespace {
INT_PTR CALLBACK Procedure(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

HMODULE Self() { return GetModuleHandleW(nullptr); }

std::wstring FaceOf(HFONT font) {
    LOGFONTW logFont{};
    GetObjectW(font, sizeof logFont, &logFont);
    return logFont.lfFaceName;
}

// Base units measured here on their own, with a font made the same way.
struct BaseUnits {
    int x, y;
};
BaseUnits Measure(const wchar_t* face, int points, int dpi) {
    HFONT font = CreateFontW(-static_cast<int>(points * dpi / 72.0 + 0.5), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                             DEFAULT_CHARSET, 0, 0, 0, 0, face);
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", 52, &size);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    DeleteObject(font);
    return {(size.cx / 26 + 1) / 2, metrics.tmHeight};
}

class FixedDpiLayoutTest : public ::testing::Test {
protected:
    HWND Create(WORD id) {
        m_window = CreateDialogParamW(Self(), MAKEINTRESOURCEW(id), nullptr, Procedure, 0);
        EXPECT_NE(m_window, nullptr);
        return m_window;
    }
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
        std::vector<RECT> items;
    };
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
    ASSERT_TRUE(DialogTemplate::Parse(bytes, size));
    for (size_t cut : {size_t{0}, size_t{3}, size_t{20}, size / 2, size - 10})
        EXPECT_FALSE(DialogTemplate::Parse(bytes, cut)) << cut;
}

TEST_F(FixedDpiLayoutTest, PixelGeometryFromTheTemplateAt96Dpi) {
    HWND window = Create(201);
    FixedDpiLayout layout;
    ASSERT_TRUE(layout.Apply(window, 201, 96, Self()));
    BaseUnits base = Measure(FixedDpiLayout::ChooseFace(L"Arial").c_str(), 8, 96);
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, static_cast<LONG>(200 * base.x / 4.0 + 0.5));
    EXPECT_EQ(client.bottom, static_cast<LONG>(100 * base.y / 8.0 + 0.5));
    const RECT items[] = {{10, 10, 50, 14}, {10, 40, 100, 8}, {7, 83, 181, 9}};
    HWND child = GetWindow(window, GW_CHILD);
    for (const RECT& item : items) {
        ASSERT_NE(child, nullptr);
        RECT placed{};
        GetWindowRect(child, &placed);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&placed), 2);
        EXPECT_EQ(placed.left, static_cast<LONG>(item.left * base.x / 4.0 + 0.5));
        EXPECT_EQ(placed.top, static_cast<LONG>(item.top * base.y / 8.0 + 0.5));
        EXPECT_EQ(placed.right - placed.left, static_cast<LONG>(item.right * base.x / 4.0 + 0.5));
        EXPECT_EQ(placed.bottom - placed.top, static_cast<LONG>(item.bottom * base.y / 8.0 + 0.5));
        EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0)), layout.GetDialogFont());
        child = GetWindow(child, GW_HWNDNEXT);
    }
    LOGFONTW font{};
    GetObjectW(layout.GetDialogFont(), sizeof font, &font);
    EXPECT_EQ(font.lfHeight, -11) << "8 points at 96 DPI";
}

TEST_F(FixedDpiLayoutTest, FacesFallBack) {
    std::wstring fallback = FixedDpiLayout::IsFaceInstalled(L"Arial") ? L"Arial" : L"MS Shell Dlg";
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
    EXPECT_EQ(FaceOf(noFont.GetDialogFont()), FixedDpiLayout::ChooseFace(L"Tahoma"));
    noFont.Remove();
    DestroyWindow(plain);
}

TEST_F(FixedDpiLayoutTest, ApplyingTwiceKeepsOneFontAndTheFirstPrevious) {
    HWND window = Create(201);
    HFONT before = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    FixedDpiLayout layout;
    ASSERT_TRUE(layout.Apply(window, 201, 96, Self()));
    HFONT first = layout.GetDialogFont();
    ASSERT_TRUE(layout.Apply(window, 201, 96, Self()));
    EXPECT_EQ(GetObjectType(first), 0u) << "the first font is deleted";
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
