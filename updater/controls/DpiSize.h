#pragma once
#include <windows.h>

// Text sizes are fixed to their 96-DPI pixel heights: points asked for are
// scaled by 96 / the screen's horizontal DPI before use.
constexpr int kDesignDpi = 96;

// Points for GDI+ texts (em size, unit point) at the given horizontal DPI.
float DpiIndependentPoints(float points, int dpiX);
// Whole points (truncated) for GDI fonts created from tenths of a point.
int DpiIndependentWholePoints(float points, int dpiX);

// The screen's DPI, read from the screen's drawing context.
int ScreenDpiX();
int ScreenDpiY();
float DpiIndependentPoints(float points);
int DpiIndependentWholePoints(float points);
