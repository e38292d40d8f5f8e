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

// "Arial" as GDI+ sees it in this process; the font setup run maps it.
bool ArialAvailable();
constexpr char kNoArial[] =
    "GDI+ finds no \"Arial\": install fonts-liberation and run the controls_font_setup test first "
    "(it maps Arial to Liberation Sans in the prefix)";

// Font replacement that Wine reads when a process starts.
constexpr wchar_t kReplacementsKey[] = L"Software\\Wine\\Fonts\\Replacements";

}  // namespace controlstest

namespace controlstest {
std::string Narrow(const std::wstring& text);  // UTF-8, for messages
}  // namespace controlstest
