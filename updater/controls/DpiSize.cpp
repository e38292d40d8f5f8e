/*
 * Scales point sizes by 96 over the horizontal DPI, so text keeps the pixel height it has at 96
 * DPI.
 */
#include "DpiSize.h"

#include "WinHandle.h"

float DpiIndependentPoints(float points, int dpiX) {
    if (dpiX <= 0) return points;  // no reading: keep the size as asked
    // At 120 DPI, 11 points become 8.8; either way the text is about 14.7 pixels high.
    return points * static_cast<float>(kDesignDpi) / static_cast<float>(dpiX);
}

int DpiIndependentWholePoints(float points, int dpiX) {
    // Computed in double so that 9 * 96 / 120 gives 7.2 and not 7.1999...
    if (dpiX <= 0) return static_cast<int>(points);
    return static_cast<int>(static_cast<double>(points) * kDesignDpi / dpiX);
}

namespace {
int ScreenDpi(int which) {
    WindowDc screen = GetWindowDc(nullptr);
    // Without a context, 96 makes the scale factor 1.
    return screen ? GetDeviceCaps(screen.Get(), which) : kDesignDpi;
}
}  // namespace

int ScreenDpiX() { return ScreenDpi(LOGPIXELSX); }

int ScreenDpiY() { return ScreenDpi(LOGPIXELSY); }

float DpiIndependentPoints(float points) { return DpiIndependentPoints(points, ScreenDpiX()); }

int DpiIndependentWholePoints(float points) { return DpiIndependentWholePoints(points, ScreenDpiX()); }
