/*
 * Checks what a CTRSStatic title draws by comparing bitmaps pixel by pixel. SetUp binds the title
 * to a STATIC child of the shared parent and gives it a fixed style, size and colour; each test
 * then picks a font family and calls Drawn. Every drawing starts from the same fill, so a
 * difference comes from the title alone.
 */
#include "CTRSStatic.h"

#include <gtest/gtest.h>

#include "ControlsTestSupport.h"
#include "TrsTestParent.h"

namespace {

using trstest::Differences;

constexpr int kTitleId = 1011;
constexpr RECT kTitleRect{40, 16, 280, 46};  // room for the title on one line
constexpr Gdiplus::ARGB kBackground = 0xFF203040;

// GDI+ reports Ok for a family object only when it finds a family of that name.
bool FamilyExists(const wchar_t* face) { return Gdiplus::FontFamily(face).GetLastStatus() == Gdiplus::Ok; }

// A title as the frame sets it up: bold, near alignment, the frame's colour.
class TrsStaticTest : public trstest::TrsParentTest {
protected:
    void SetUp() override {
        TrsParentTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only, so the failure has to
        // be checked here before the parent is used.
        if (HasFatalFailure()) return;
        ASSERT_NE(AddChild(kTitleId, L"STATIC", WS_VISIBLE, kTitleRect), nullptr);
        ASSERT_TRUE(title.SubclassDlgItem(kTitleId, Parent()));
        title.fontStyle = Gdiplus::FontStyleBold;
        title.emSize = 11.0f;
        // The alpha is 0xF7, 247 of 255, so a little of the background shows through the text.
        title.textColor = 0xF71C1C1C;
    }

    // What drawing the title adds to the background.
    std::unique_ptr<Gdiplus::Bitmap> Drawn() {
        auto bitmap = trstest::ClientBitmap(Parent(), kBackground);
        Gdiplus::Graphics graphics(bitmap.get());
        title.Draw(graphics);
        return bitmap;
    }

    CTRSStatic title;
};

TEST_F(TrsStaticTest, EmptyTextDrawsNothing) {
    // The text is left unset and the child was created with an empty caption; a usable font makes
    // sure that the empty text is what draws nothing.
    title.SetFontFamily(L"Arial");
    auto untouched = trstest::ClientBitmap(Parent(), kBackground);
    EXPECT_TRUE(Differences(*Drawn(), *untouched).empty());
}

TEST_F(TrsStaticTest, AMissingFaceIsDrawnInArialInsideTheTitlesPlace) {
    if (!controlstest::ArialAvailable()) GTEST_SKIP() << controlstest::kNoArial;
    const wchar_t* missing = L"Microsoft JhengHei";
    // The test needs a name that is not installed, so it switches to another when the first one
    // exists.
    if (FamilyExists(missing)) missing = L"No Such Face Anywhere";
    ASSERT_FALSE(FamilyExists(missing));
    title.text = L"Veltrana Orvane Update";

    title.SetFontFamily(missing);
    // Text, size, style and fill are the same in both drawings, so equal pixels mean the same face
    // was used.
    auto fallback = Drawn();
    title.SetFontFamily(L"Arial");
    auto arial = Drawn();
    EXPECT_TRUE(Differences(*fallback, *arial).empty()) << "not drawn in Arial";

    const std::vector<POINT> text = Differences(*arial, *trstest::ClientBitmap(Parent(), kBackground));
    ASSERT_FALSE(text.empty()) << "nothing drawn";
    const Gdiplus::Rect place(kTitleRect.left, kTitleRect.top, kTitleRect.right - kTitleRect.left,
                              kTitleRect.bottom - kTitleRect.top);
    for (const POINT& p : text)
        EXPECT_TRUE(place.Contains(p.x, p.y)) << "drawn outside the title at " << p.x << "," << p.y;

    // Another face gives other pixels, so the comparison above means something.
    if (FamilyExists(L"DejaVu Sans")) {
        title.SetFontFamily(L"DejaVu Sans");
        EXPECT_FALSE(Differences(*Drawn(), *arial).empty());
    }
}

}  // namespace
