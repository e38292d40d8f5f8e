#pragma once
#include "GdiplusInclude.h"

// Draws the whole image into the destination rectangle (pixels), scaled when
// the sizes differ; no image attributes.
Gdiplus::Status DrawWholeImage(Gdiplus::Graphics& graphics, Gdiplus::Image& image, const Gdiplus::Rect& destination);
