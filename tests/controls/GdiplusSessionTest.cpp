#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GdiplusSession.h"
#include "UpdaterTestSupport.h"

// A session that started can draw; GDI+ is shut down with it. (This program
// has GDI+ running for its other tests too: GDI+ counts its starts.)
TEST(GdiplusSession, StartsAndNothingIsLogged) {
    updatertest::DeleteLog();
    {
        GdiplusSession gdiplus;
        EXPECT_TRUE(gdiplus.Started());
        EXPECT_EQ(gdiplus.StartStatus(), Gdiplus::Ok);
        Gdiplus::Bitmap bitmap(4, 4, PixelFormat32bppARGB);
        EXPECT_EQ(bitmap.GetLastStatus(), Gdiplus::Ok);
    }
    EXPECT_EQ(updatertest::LogMessages(), std::vector<std::wstring>{});
}

// A start that GDI+ refuses (a version it does not have) is logged with its
// status, 17 (UnsupportedGdiplusVersion), and leaves nothing to shut down.
TEST(GdiplusSession, AFailedStartIsLoggedWithItsStatus) {
    updatertest::DeleteLog();
    Gdiplus::GdiplusStartupInput input;
    input.GdiplusVersion = 3;
    {
        GdiplusSession gdiplus(input);
        EXPECT_FALSE(gdiplus.Started());
        EXPECT_EQ(gdiplus.StartStatus(), Gdiplus::UnsupportedGdiplusVersion);
    }
    EXPECT_EQ(updatertest::LogMessages(), std::vector<std::wstring>{L"GdiplusStartup failed, status 17"});
}
