/*
 * Checks CopySkinBackground with real windows and DIB surfaces whose pixels can be read directly.
 * The skin's colours encode each pixel's position, the target starts in a marker colour, and a
 * popup supplies the size to copy. Afterwards each target pixel must be the matching skin pixel or
 * still the marker. A missing source or control must give false.
 */
#include "SkinBackground.h"

#include "DibSurface.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A borderless popup: its client size is its window size.
class PopupWindow {
public:
    PopupWindow(int width, int height)
        : m_hwnd(CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr)) {}
    ~PopupWindow() {
        if (m_hwnd) DestroyWindow(m_hwnd);
    }
    PopupWindow(const PopupWindow&) = delete;
    PopupWindow& operator=(const PopupWindow&) = delete;
    HWND Get() const { return m_hwnd; }

private:
    HWND m_hwnd;
};

constexpr uint32_t kUntouched = 0x00ABCDEF;
// Pixel (12, 7) becomes 0x000C075A, so a wrong value tells where it was copied from. The low byte
// 0x5A keeps it apart from kUntouched, which ends in 0xEF.
uint32_t SkinPixel(int x, int y) { return 0x00000000u | (x << 16) | (y << 8) | 0x5A; }

TEST(CopySkinBackground, CopiesTheControlsSizeFromTheSourcePoint) {
    DibSurface skin(40, 30);
    ASSERT_TRUE(skin.Ok());
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) skin.At(x, y) = SkinPixel(x, y);

    struct Case {
        POINT origin;
        SIZE size;
    };
    // The last case ends exactly at the skin's corner: 31 + 9 = 40 and 20 + 10 = 30.
    const Case cases[] = {{{0, 0}, {5, 4}}, {{12, 7}, {9, 6}}, {{31, 20}, {9, 10}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.origin.x << "," << c.origin.y << " size " << c.size.cx << "x"
                                        << c.size.cy);
        PopupWindow control(c.size.cx, c.size.cy);
        ASSERT_NE(control.Get(), nullptr);
        DibSurface target(16, 16);
        ASSERT_TRUE(target.Ok());
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) target.At(x, y) = kUntouched;

        ASSERT_TRUE(CopySkinBackground(control.Get(), target.Dc(), SkinBackgroundSource{skin.Dc(), c.origin}));
        // GDI may batch its calls; the copy must be finished before the DIB's memory is read
        // directly.
        GdiFlush();
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const bool inside = x < c.size.cx && y < c.size.cy;
                const uint32_t expected = inside ? SkinPixel(c.origin.x + x, c.origin.y + y) : kUntouched;
                ASSERT_EQ(target.At(x, y), expected) << x << "," << y;
            }
    }
}

TEST(CopySkinBackground, FailsWithoutASourceOrControl) {
    DibSurface target(4, 4);
    ASSERT_TRUE(target.Ok());
    PopupWindow control(4, 4);
    EXPECT_FALSE(CopySkinBackground(control.Get(), target.Dc(), SkinBackgroundSource{}));
    DibSurface skin(4, 4);
    EXPECT_FALSE(CopySkinBackground(HWND{}, target.Dc(), SkinBackgroundSource{skin.Dc(), {0, 0}}));
}

}  // namespace
