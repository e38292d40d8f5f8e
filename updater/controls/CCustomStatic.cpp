/*
 * Draws a static's text with GDI+, either straight onto the window or, in background mode, over a
 * copy of the dialog's skin in a memory surface. Two flags record what the surface already holds;
 * Paint fills in what is missing and then copies the surface to the window. Changes to text,
 * background or size clear both flags through DiscardDrawing. The public drawing fields and
 * SetFontFamily do not, so in background mode a caller has to call DiscardDrawing after changing
 * them.
 */
#include "CCustomStatic.h"

#include "TextRendering.h"

namespace {
// Owner-drawn static (0x0D) that reports clicks (0x100): the control paints
// itself, the static procedure never draws the text.
constexpr LONG kOwnerDrawnNotify = 0x10D;
}  // namespace

CCustomStatic::CCustomStatic() {
    stringFormat.SetAlignment(Gdiplus::StringAlignmentNear);
    stringFormat.SetLineAlignment(Gdiplus::StringAlignmentNear);
}

void CCustomStatic::OnAttached() {
    const int length = GetWindowTextLengthW(m_hWnd);
    // One character more than the text, for the terminator GetWindowTextW writes; the resize then
    // cuts the string to what was really copied.
    std::wstring initial(static_cast<size_t>(length) + 1, L'\0');
    initial.resize(static_cast<size_t>(GetWindowTextW(m_hWnd, initial.data(), length + 1)));
    text = initial;
    // The OR keeps the other style bits and can only add to the type: a left-aligned 0 or a
    // centred 1 both become 0x0D.
    SetWindowLongW(m_hWnd, GWL_STYLE, GetWindowLongW(m_hWnd, GWL_STYLE) | kOwnerDrawnNotify);
}

void CCustomStatic::SetText(const std::wstring& newText) {
    text = newText;
    if (!m_hWnd) return;
    SetWindowTextW(m_hWnd, text.c_str());
    DiscardDrawing();
}

void CCustomStatic::DiscardDrawing() {
    backgroundCached = false;
    textDrawn = false;
    // Nothing is erased, since Paint covers the whole client area in background mode. The old
    // surface stays allocated until Paint replaces it.
    if (m_hWnd) InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CCustomStatic::SetBackground(HDC skin, POINT origin) {
    m_background = SkinBackgroundSource{skin, origin};
    DiscardDrawing();
}

void CCustomStatic::SetFontFamily(const std::wstring& face) { fontFamily.SetFontFamily(face); }

const Gdiplus::FontFamily& CCustomStatic::GetFontFamily() { return fontFamily.GetFontFamily(m_hWnd); }

void CCustomStatic::DrawText(HDC target, const RECT& client) {
    Gdiplus::Graphics graphics(target);
    graphics.SetTextRenderingHint(kTextRenderingHint);
    const Gdiplus::FontFamily& family = GetFontFamily();
    // A family that could not be made leaves the background without text.
    if (family.GetLastStatus() != Gdiplus::Ok) return;
    const Gdiplus::Font font(&family, emSize, fontStyle, unit);
    const Gdiplus::SolidBrush brush{Gdiplus::Color(textColor)};
    const Gdiplus::RectF layout(0.0f, 0.0f, static_cast<Gdiplus::REAL>(client.right),
                                static_cast<Gdiplus::REAL>(client.bottom));
    graphics.DrawString(text.c_str(), static_cast<INT>(text.size()), &font, layout, &stringFormat, &brush);
}

void CCustomStatic::Paint() {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(m_hWnd, &paint);
    if (!dc) return;
    RECT client{};
    GetClientRect(m_hWnd, &client);
    HDC target = dc;
    // An empty client area has no pixels to make a surface from. EndPaint is still needed, or the
    // window would keep asking to be painted.
    if (backgroundMode && (client.right <= 0 || client.bottom <= 0)) {
        EndPaint(m_hWnd, &paint);
        return;
    }
    if (backgroundMode) {
        if (!backgroundCached || !m_memory) {
            backgroundCached = true;
            // A fresh background has no text on it, so the text must be drawn again even if it was
            // there before.
            textDrawn = false;
            m_memory = std::make_unique<DibSurface>(client.right, client.bottom, dc);
            CopySkinBackground(SIZE{client.right, client.bottom}, m_memory->Dc(), m_background);
        }
        target = m_memory->Dc();
    }
    // Without background mode nothing is kept between paints, so the text is drawn every time
    // whatever the flag says.
    if (!(textDrawn && backgroundMode)) {
        textDrawn = true;
        DrawText(target, client);
    }
    if (backgroundMode) BitBlt(dc, 0, 0, client.right, client.bottom, m_memory->Dc(), 0, 0, SRCCOPY);
    EndPaint(m_hWnd, &paint);
}

LRESULT CCustomStatic::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: Paint(); return 0;
        case WM_ERASEBKGND: return TRUE;
        case WM_SIZE: {
            const LRESULT result = CWindow::WindowProc(message, wParam, lParam);
            // Hidden and shown again, so the parent's background shows where
            // the control grew before the new surface is painted. A control
            // that was hidden stays hidden.
            const bool wasVisible = (GetWindowLongW(m_hWnd, GWL_STYLE) & WS_VISIBLE) != 0;
            if (wasVisible) ShowWindow(m_hWnd, SW_HIDE);
            // The surface has the old client size and has to be made anew before the next copy.
            DiscardDrawing();
            if (wasVisible) ShowWindow(m_hWnd, SW_SHOW);
            return result;
        }
        default: return CWindow::WindowProc(message, wParam, lParam);
    }
}
