#include "DpiSize.h"

#include <gtest/gtest.h>

namespace {

TEST(DpiIndependentSize, KeepsThe96DpiPixelHeight) {
    struct Case {
        float points;
        int dpi;
        float scaled;     // em size in points for GDI+
        int wholePoints;  // truncated, for GDI fonts
    };
    const Case cases[] = {
        {9, 96, 9.0f, 9},   {9, 120, 7.2f, 7},  {11, 144, 7.3333333f, 7}, {11, 96, 11.0f, 11}, {8, 120, 6.4f, 6},
        {12, 144, 8.0f, 8}, {10, 192, 5.0f, 5}, {14, 72, 18.666666f, 18}, {9, 0, 9.0f, 9},  // no DPI reading: as asked
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.points << " pt at " << c.dpi << " DPI");
        EXPECT_NEAR(DpiIndependentPoints(c.points, c.dpi), c.scaled, 1e-4);
        EXPECT_EQ(DpiIndependentWholePoints(c.points, c.dpi), c.wholePoints);
        if (c.dpi > 0) {
            // The pixel height at the display's DPI equals that at 96 DPI.
            EXPECT_NEAR(DpiIndependentPoints(c.points, c.dpi) * c.dpi / 72.0f, c.points * 96.0f / 72.0f, 1e-3);
        }
    }
}

TEST(DpiIndependentSize, ReadsTheScreensHorizontalDpi) {
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    ASSERT_GT(dpi, 0);

    EXPECT_EQ(ScreenDpiX(), dpi);
    EXPECT_FLOAT_EQ(DpiIndependentPoints(11.0f), DpiIndependentPoints(11.0f, dpi));
    EXPECT_EQ(DpiIndependentWholePoints(9.0f), DpiIndependentWholePoints(9.0f, dpi));
}

}  // namespace
