#include "FontFamilyChoice.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "ControlsTestSupport.h"

namespace {

using controlstest::ArialAvailable;
using controlstest::kNoArial;

bool FamilyExists(const wchar_t* face) { return Gdiplus::FontFamily(face).GetLastStatus() == Gdiplus::Ok; }

// GDI+ names a family by the font behind it: under Wine "Arial" reads as the
// family it is mapped to, so the expected name is whatever "Arial" gives here.
std::wstring ArialName() { return FamilyName(Gdiplus::FontFamily(L"Arial")); }

// A face that is there and is not Arial: DejaVu Sans in a Wine prefix
// (fonts-dejavu), Verdana or Tahoma on Windows. Empty when there is none.
std::wstring OtherFace() {
    for (const wchar_t* face : {L"DejaVu Sans", L"Verdana", L"Tahoma"})
        if (FamilyExists(face) && FamilyName(Gdiplus::FontFamily(face)) == face && ArialName() != face) return face;
    return {};
}

// A third face, that a set family can be told by: Liberation Sans in a Wine
// prefix (where it is Arial as well), Courier New on Windows.
std::wstring ThirdFace() {
    for (const wchar_t* face : {L"Liberation Sans", L"Courier New"})
        if (FamilyExists(face) && FamilyName(Gdiplus::FontFamily(face)) == face && OtherFace() != face) return face;
    return {};
}

// A static control with an optional font of the given face.
class FontWindow {
public:
    explicit FontWindow(const wchar_t* face = nullptr)
        : m_hwnd(CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 50, 20, nullptr, nullptr, GetModuleHandleW(nullptr),
                                 nullptr)) {
        if (face) SetFace(face);
    }
    ~FontWindow() {
        if (m_hwnd) DestroyWindow(m_hwnd);
        if (m_font) DeleteObject(m_font);
    }
    FontWindow(const FontWindow&) = delete;
    FontWindow& operator=(const FontWindow&) = delete;

    HWND Get() const { return m_hwnd; }
    void SetFace(const wchar_t* face) {
        HFONT font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                 CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face);
        SendMessageW(m_hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        if (m_font) DeleteObject(m_font);
        m_font = font;
    }

private:
    HWND m_hwnd;
    HFONT m_font = nullptr;
};

class FontFamilyChoiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ArialAvailable()) GTEST_SKIP() << kNoArial;
        m_other = OtherFace();
        m_third = ThirdFace();
        if (m_other.empty() || m_third.empty())
            GTEST_SKIP() << "no DejaVu Sans and Liberation Sans (install fonts-dejavu), nor Verdana or Tahoma and "
                            "Courier New";
        // Otherwise a face that is there could not be told from the fallback.
        ASSERT_NE(ArialName(), m_other);
    }
    std::wstring m_other, m_third;
};

TEST_F(FontFamilyChoiceTest, AMissingFaceBecomesArial) {
    struct Case {
        const wchar_t* face;
        bool missing;
        std::wstring family;
    };
    const Case cases[] = {
        {L"Microsoft JhengHei", true, ArialName()},  // the Chinese user interface's face, absent here
        {L"No Such Face Anywhere", true, ArialName()},
        {L"Arial", false, ArialName()},
        {m_other.c_str(), false, m_other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(controlstest::Narrow(c.face));
        if (c.missing && FamilyExists(c.face)) {
            // A prefix that maps the face proves nothing about the fallback.
            std::printf("[   NOTE   ] %s is present here; that case is left out\n",
                        controlstest::Narrow(c.face).c_str());
            continue;
        }
        FontFamilyChoice choice;
        EXPECT_FALSE(choice.HasFamily());
        choice.SetFontFamily(c.face);
        ASSERT_TRUE(choice.HasFamily());
        const Gdiplus::FontFamily& family = choice.GetFontFamily(nullptr);
        EXPECT_EQ(family.GetLastStatus(), Gdiplus::Ok);
        EXPECT_EQ(FamilyName(family), c.family);
    }
}

TEST_F(FontFamilyChoiceTest, DefaultChainTakesTheWindowsFontWithoutCalibri) {
    if (FamilyExists(L"Calibri")) GTEST_SKIP() << "this prefix has Calibri, which the chain takes first";
    // The last link: "MS Shell Dlg 2", through the face rule when GDI+ lacks it.
    const std::wstring shellDlg =
        FamilyExists(L"MS Shell Dlg 2") ? FamilyName(Gdiplus::FontFamily(L"MS Shell Dlg 2")) : ArialName();
    struct Case {
        const char* what;
        const wchar_t* windowFace;  // null: no font set
        bool window;
        std::wstring family;
    };
    const Case cases[] = {
        {"window with another face", m_other.c_str(), true, m_other},
        {"window with a face GDI+ lacks", L"No Such Face Anywhere", true, ArialName()},
        {"window without a font", nullptr, true, shellDlg},
        {"no window", nullptr, false, shellDlg},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FontWindow window(c.windowFace);
        ASSERT_NE(window.Get(), nullptr);
        if (c.windowFace) {
            ASSERT_EQ(WindowFontFace(window.Get()), c.windowFace);
        }
        FontFamilyChoice choice;
        const Gdiplus::FontFamily& family = choice.GetFontFamily(c.window ? window.Get() : nullptr);
        EXPECT_EQ(FamilyName(family), c.family);
        EXPECT_TRUE(choice.HasFamily());
    }
}

TEST_F(FontFamilyChoiceTest, ChoosesOnceAndASetFamilyWins) {
    FontWindow window(m_other.c_str());
    FontFamilyChoice choice;
    const Gdiplus::FontFamily& first = choice.GetFontFamily(window.Get());
    const std::wstring firstName = FamilyName(first);

    // A later change of the window's font does not change the choice.
    window.SetFace(m_third.c_str());
    const Gdiplus::FontFamily& second = choice.GetFontFamily(window.Get());
    EXPECT_EQ(&second, &first);
    EXPECT_EQ(FamilyName(second), firstName);

    choice.SetFontFamily(m_third.c_str());
    EXPECT_EQ(FamilyName(choice.GetFontFamily(window.Get())), m_third);
    choice.SetFontFamily(L"Microsoft JhengHei");
    EXPECT_EQ(FamilyName(choice.GetFontFamily(window.Get())), ArialName());
}

TEST_F(FontFamilyChoiceTest, TrsButtonTextIsArialEightPointRegular) {
    std::unique_ptr<Gdiplus::Font> font = CreateTrsButtonFont();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetLastStatus(), Gdiplus::Ok);
    EXPECT_FLOAT_EQ(font->GetSize(), 8.0f);
    EXPECT_EQ(font->GetUnit(), Gdiplus::UnitPoint);
    EXPECT_EQ(font->GetStyle(), Gdiplus::FontStyleRegular);
    Gdiplus::FontFamily family;
    ASSERT_EQ(font->GetFamily(&family), Gdiplus::Ok);
    EXPECT_EQ(FamilyName(family), ArialName());
}

}  // namespace
