/*
 * Passes the full pixel size as the source rectangle, so the image's stored resolution does not
 * affect the scaling.
 */
#include "ImageDrawing.h"

Gdiplus::Status DrawWholeImage(Gdiplus::Graphics& graphics, Gdiplus::Image& image, const Gdiplus::Rect& destination) {
    const INT width = static_cast<INT>(image.GetWidth());
    const INT height = static_cast<INT>(image.GetHeight());
    return graphics.DrawImage(&image, destination, 0, 0, width, height, Gdiplus::UnitPixel, nullptr);
}
