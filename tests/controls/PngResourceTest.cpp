#include "PngResource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ControlsTestResources.h"
#include "ControlsTestSupport.h"
#include "ImageDrawing.h"

using controlstest::Hex;
using controlstest::MakeBitmap;
using controlstest::Pixel;

namespace {

// The 3x2 picture of make_test_pngs.py, as GDI+ reports it (ARGB, not premultiplied).
constexpr uint32_t kPattern[2][3] = {
    {0xFFFF0000, 0xFF00FF00, 0x800000FF},
    {0xFFFFFFFF, 0xFF000000, 0x00102030},
};

// Every pixel of the image through a Bitmap copy of it.
void ExpectPattern(Gdiplus::Image& image) {
    ASSERT_EQ(image.GetWidth(), 3u);
    ASSERT_EQ(image.GetHeight(), 2u);
    auto copy = MakeBitmap(3, 2, 0);
    {
        Gdiplus::Graphics graphics(copy.get());
        graphics.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
        ASSERT_EQ(DrawWholeImage(graphics, image, Gdiplus::Rect(0, 0, 3, 2)), Gdiplus::Ok);
    }
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            // A fully transparent pixel keeps no colour once copied.
            if (kPattern[y][x] >> 24 == 0) {
                EXPECT_EQ(Pixel(*copy, x, y) >> 24, 0u) << x << "," << y;
                continue;
            }
            EXPECT_EQ(Hex(Pixel(*copy, x, y)), Hex(kPattern[y][x])) << x << "," << y;
        }
}

TEST(LoadPngResource, ReadsSizeAndPixelsOfAnExistingId) {
    PngImage png = LoadPngResource(IDP_PATTERN);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->GetLastStatus(), Gdiplus::Ok);
    EXPECT_FALSE(png.Empty());

    ExpectPattern(*png.Get());
}

TEST(LoadPngResource, TakesTheModuleExplicitly) {
    PngImage png = LoadPngResource(IDP_QUADRANTS, GetModuleHandleW(nullptr));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->GetWidth(), 4u);
    EXPECT_EQ(png->GetHeight(), 4u);

    // A module without our resources (kernel32) has none of them.
    EXPECT_FALSE(LoadPngResource(IDP_QUADRANTS, GetModuleHandleW(L"kernel32.dll")));
}

TEST(LoadPngResource, FailsAndKeepsNothingWithoutAPngOfThatId) {
    struct Case {
        const char* what;
        WORD id;
    };
    const Case cases[] = {
        {"no resource of that id", IDP_MISSING},
        {"the id exists with another type", IDR_PATTERN_RCDATA},
        {"id 0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PngImage png = LoadPngResource(c.id);
        EXPECT_FALSE(png);
        EXPECT_EQ(png.Get(), nullptr);
        EXPECT_TRUE(png.Empty());
    }
}

TEST(LoadPngResource, BytesThatAreNoPngGiveAnImageOfNoSize) {
    PngImage png = LoadPngResource(IDP_NOT_A_PNG);
    ASSERT_TRUE(png);
    EXPECT_NE(png->GetLastStatus(), Gdiplus::Ok);
    EXPECT_EQ(png->GetWidth(), 0u);
    EXPECT_EQ(png->GetHeight(), 0u);
}

// The image reads memory that the loader made; it must outlive the loader's
// temporaries, moves and the reuse of freed memory.
TEST(LoadPngResource, ImageStaysValidAfterTheLoaderReturns) {
    PngImage kept;
    {
        PngImage loaded = LoadPngResource(IDP_PATTERN);
        ASSERT_TRUE(loaded);
        kept = std::move(loaded);
        EXPECT_TRUE(loaded.Empty());
    }
    // Churn global memory and the heap so freed blocks would be overwritten.
    std::vector<HGLOBAL> blocks;
    for (int i = 0; i < 256; ++i) {
        HGLOBAL block = GlobalAlloc(GMEM_FIXED, 64 + i);
        if (block) std::memset(block, 0xCD, 64 + i);
        blocks.push_back(block);
    }
    std::vector<std::vector<char>> heap(256, std::vector<char>(256, '\xCD'));
    for (HGLOBAL block : blocks) GlobalFree(block);

    ASSERT_TRUE(kept);
    ExpectPattern(*kept.Get());
    PngImage again = std::move(kept);
    ExpectPattern(*again.Get());

    again.Reset();
    EXPECT_TRUE(again.Empty());
}

}  // namespace
