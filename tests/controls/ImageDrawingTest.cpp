#include "ImageDrawing.h"

#include <gtest/gtest.h>

#include "ControlsTestResources.h"
#include "ControlsTestSupport.h"
#include "PngResource.h"

using controlstest::Hex;
using controlstest::MakeBitmap;
using controlstest::Pixel;

namespace {

constexpr uint32_t kBackground = 0xFF808080;
// The 4x4 picture's 2x2 blocks: top left, top right, bottom left, bottom right.
constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;

// The whole picture lands in the rectangle: each block's middle has its colour
// and the pixels just outside keep the background. (Edge pixels are blended by
// the interpolation, so they are not compared.)
TEST(DrawWholeImage, ScalesThePictureIntoTheRectangle) {
    PngImage png = LoadPngResource(IDP_QUADRANTS);
    ASSERT_TRUE(png);
    const Gdiplus::Rect rects[] = {
        {0, 0, 4, 4},     // as it is
        {5, 7, 40, 40},   // ten times larger
        {3, 2, 20, 8},    // stretched unevenly
        {10, 10, 16, 4},  // flattened
    };
    for (const Gdiplus::Rect& r : rects) {
        SCOPED_TRACE(testing::Message() << "rect " << r.X << "," << r.Y << " " << r.Width << "x" << r.Height);
        auto target = MakeBitmap(64, 64, kBackground);
        {
            Gdiplus::Graphics graphics(target.get());
            ASSERT_EQ(DrawWholeImage(graphics, *png.Get(), r), Gdiplus::Ok);
        }
        const int left = r.X + r.Width / 4, right = r.X + r.Width * 3 / 4;
        const int top = r.Y + r.Height / 4, bottom = r.Y + r.Height * 3 / 4;
        EXPECT_EQ(Hex(Pixel(*target, left, top)), Hex(kRed));
        EXPECT_EQ(Hex(Pixel(*target, right, top)), Hex(kGreen));
        EXPECT_EQ(Hex(Pixel(*target, left, bottom)), Hex(kBlue));
        EXPECT_EQ(Hex(Pixel(*target, right, bottom)), Hex(kWhite));
        // Nothing beyond the rectangle.
        if (r.X > 0) {
            EXPECT_EQ(Hex(Pixel(*target, r.X - 1, top)), Hex(kBackground));
        }
        if (r.Y > 0) {
            EXPECT_EQ(Hex(Pixel(*target, left, r.Y - 1)), Hex(kBackground));
        }
        EXPECT_EQ(Hex(Pixel(*target, r.X + r.Width, bottom)), Hex(kBackground));
        EXPECT_EQ(Hex(Pixel(*target, right, r.Y + r.Height)), Hex(kBackground));
    }
}

TEST(DrawWholeImage, AnImageOfNoSizeDrawsNothing) {
    PngImage png = LoadPngResource(IDP_NOT_A_PNG);
    ASSERT_TRUE(png);
    auto target = MakeBitmap(8, 8, kBackground);
    {
        Gdiplus::Graphics graphics(target.get());
        EXPECT_NE(DrawWholeImage(graphics, *png.Get(), Gdiplus::Rect(0, 0, 8, 8)), Gdiplus::Ok);
    }
    EXPECT_EQ(Hex(Pixel(*target, 4, 4)), Hex(kBackground));
}

}  // namespace
