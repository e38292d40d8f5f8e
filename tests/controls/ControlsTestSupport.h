#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "GdiplusInclude.h"

// What the controls tests share. GDI+ runs for the whole test program
// (started before the first test, shut down after the last).
namespace controlstest {

// A 32-bit ARGB bitmap filled with one colour, and its pixel read back.
std::unique_ptr<Gdiplus::Bitmap> MakeBitmap(int width, int height, Gdiplus::ARGB fill);
uint32_t Pixel(Gdiplus::Bitmap& bitmap, int x, int y);
std::string Hex(uint32_t argb);  // "0xAARRGGBB", for readable failures

// "Arial" as GDI+ sees it in this process; the prefix maps it.
bool ArialAvailable();
constexpr char kNoArial[] =
    "GDI+ finds no \"Arial\": install fonts-liberation and run the tests in a prefix made by "
    "scripts/wine-env.sh (wine_fonts maps Arial to Liberation Sans there)";

}  // namespace controlstest

namespace controlstest {
std::string Narrow(const std::wstring& text);  // UTF-8, for messages
}  // namespace controlstest
