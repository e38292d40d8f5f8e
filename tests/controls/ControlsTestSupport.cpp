/*
 * Starts GDI+ in a global gtest environment and holds the helpers that make, read and print pixels
 * and convert text for messages. The environment registers itself while this file's globals are
 * initialised, so a test needs no start call of its own. Helpers that touch GDI+ belong between
 * its SetUp and TearDown, not in a static initialiser.
 */
#include "ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace controlstest {
namespace {

class GdiplusEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&m_token, &input, nullptr), Gdiplus::Ok);
    }
    void TearDown() override {
        if (m_token) Gdiplus::GdiplusShutdown(m_token);
        m_token = 0;
    }

private:
    ULONG_PTR m_token = 0;
};

// Registered before gtest_main runs the tests.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new GdiplusEnvironment);

}  // namespace

std::unique_ptr<Gdiplus::Bitmap> MakeBitmap(int width, int height, Gdiplus::ARGB fill) {
    auto bitmap = std::make_unique<Gdiplus::Bitmap>(width, height, PixelFormat32bppARGB);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) bitmap->SetPixel(x, y, Gdiplus::Color(fill));
    return bitmap;
}

uint32_t Pixel(Gdiplus::Bitmap& bitmap, int x, int y) {
    Gdiplus::Color color;
    // A failed read, such as a point outside the bitmap, shows up in a comparison as this
    // conspicuous value.
    if (bitmap.GetPixel(x, y, &color) != Gdiplus::Ok) return 0xDEADBEEF;
    return color.GetValue();
}

std::string Hex(uint32_t argb) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(argb));
    return text;
}

bool ArialAvailable() { return Gdiplus::FontFamily(L"Arial").GetLastStatus() == Gdiplus::Ok; }

}  // namespace controlstest

namespace controlstest {
std::string Narrow(const std::wstring& text) {
    if (text.empty()) return {};
    // The first call only measures. The explicit length leaves out the terminator, and a length of
    // 0 would make the call fail, hence the early return.
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length, nullptr,
                        nullptr);
    return result;
}
}  // namespace controlstest
