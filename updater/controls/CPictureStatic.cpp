/*
 * Composes a PNG picture over the matching piece of the skin in a memory surface and copies that
 * surface at each paint. Paint calls BuildCache while no picture has been rendered, and BuildCache
 * sets the flag only once the picture was loaded and drawn. Failed loads are therefore retried at
 * later paints.
 */
#include "CPictureStatic.h"

#include "GdiplusInclude.h"
#include "ImageDrawing.h"
#include "PngResource.h"
#include "SkinBackground.h"

namespace {
// The static draws itself: its template is of the frame kind.
constexpr LONG kOwnerDrawnType = 0x0D;
}  // namespace

void CPictureStatic::OnAttached() {
    SetWindowLongW(m_hWnd, GWL_STYLE, GetWindowLongW(m_hWnd, GWL_STYLE) | kOwnerDrawnType);
}

void CPictureStatic::BuildCache(int width, int height) {
    m_cache.reset();
    auto cache = std::make_unique<DibSurface>(width, height);
    // Without a surface there is no cache, so Paint copies nothing and tries again next time.
    if (!cache->Ok()) return;

    if (backgroundImageId != 0) {
        PngImage skin = LoadPngResource(backgroundImageId, resourceModule);
        if (skin && skin->GetWidth() > 0) {
            const int skinWidth = static_cast<int>(skin->GetWidth()), skinHeight = static_cast<int>(skin->GetHeight());
            DibSurface whole(skinWidth, skinHeight);
            if (whole.Ok()) {
                {
                    // The block ends the Graphics object, and with it any pending GDI+ drawing,
                    // before the pixels are read through the same DC below.
                    Gdiplus::Graphics graphics(whole.Dc());
                    DrawWholeImage(graphics, *skin.Get(), Gdiplus::Rect(0, 0, skinWidth, skinHeight));
                }
                CopySkinBackground(SIZE{width, height}, cache->Dc(),
                                   SkinBackgroundSource{whole.Dc(), backgroundOrigin});
            }
        }
    }

    PngImage picture = LoadPngResource(imageId, resourceModule);
    if (picture && picture->GetWidth() > 0) {
        const int pictureWidth = static_cast<int>(picture->GetWidth());
        const int pictureHeight = static_cast<int>(picture->GetHeight());
        // With fitToClient and a client of 200 x 50, a 300 x 40 picture is too wide and is drawn
        // into the full 200 x 50, without regard to its proportions. A 100 x 40 picture fits and
        // keeps its size at the top left.
        const bool fits = pictureWidth <= width && pictureHeight <= height;
        const Gdiplus::Rect target = fitToClient && !fits ? Gdiplus::Rect(0, 0, width, height)
                                                          : Gdiplus::Rect(0, 0, pictureWidth, pictureHeight);
        Gdiplus::Graphics graphics(cache->Dc());
        DrawWholeImage(graphics, *picture.Get(), target);
        rendered = true;
    }
    // Without the picture the cache keeps the background, and the next paint
    // tries again.
    m_cache = std::move(cache);
}

void CPictureStatic::Paint() {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(m_hWnd, &paint);
    if (!dc) return;
    RECT client{};
    GetClientRect(m_hWnd, &client);
    // The cache takes the client size of this moment. Once rendered is set, a later change of size
    // or ids has no effect until the flag is cleared.
    if (!rendered && imageId != 0) BuildCache(client.right, client.bottom);
    if (m_cache) BitBlt(dc, 0, 0, client.right, client.bottom, m_cache->Dc(), 0, 0, SRCCOPY);
    EndPaint(m_hWnd, &paint);
}

LRESULT CPictureStatic::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: Paint(); return 0;
        case WM_ERASEBKGND: return TRUE;
        default: return CWindow::WindowProc(message, wParam, lParam);
    }
}
