/*
 * Gives a push button its own font and text colour without painting its background. Each font
 * setter reads the current description, changes one attribute and has ReplaceFont make a new font
 * and send it to the window. The size is carried separately in tenths of a point, and the font is
 * released when the window is destroyed.
 */
#include "CButtonEx.h"

#include "DpiSize.h"
#include "TextRendering.h"

namespace {
constexpr wchar_t kProvisionalFace[] = L"Arial";
}  // namespace

LOGFONTW CButtonEx::CurrentFont() const {
    LOGFONTW description{};
    // GetObjectW returns the number of bytes it stored, so anything but the full size counts as
    // failure.
    if (buttonFont && GetObjectW(buttonFont.Get(), sizeof description, &description) == sizeof description)
        return description;
    // Every styling ends with the size, so the provisional one never shows.
    description = LOGFONTW{};
    description.lfWeight = FW_NORMAL;
    description.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(description.lfFaceName, kProvisionalFace, LF_FACESIZE);
    return description;
}

void CButtonEx::ReplaceFont(LOGFONTW description, int tenthsOfPoint) {
    buttonFont.Reset();
    m_tenthsOfPoint = tenthsOfPoint;
    // CreatePointFontIndirect: a height in tenths of a point, converted with
    // the screen's vertical DPI.
    description.lfHeight = -MulDiv(tenthsOfPoint, ScreenDpiY(), 720);
    // Zero lets GDI pick the width that suits the new height; the old width would distort the
    // letters.
    description.lfWidth = 0;
    description.lfQuality = kButtonFontQuality;
    HFONT font = CreateFontIndirectW(&description);
    if (!font) return;
    buttonFont.Reset(font);
    if (m_hWnd) SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

void CButtonEx::SetFaceName(const std::wstring& face) {
    LOGFONTW description = CurrentFont();
    lstrcpynW(description.lfFaceName, face.c_str(), LF_FACESIZE);
    ReplaceFont(description, m_tenthsOfPoint);
}

void CButtonEx::SetBold(int bold) {
    LOGFONTW description = CurrentFont();
    description.lfWeight = bold == 1 ? FW_BOLD : FW_NORMAL;
    ReplaceFont(description, m_tenthsOfPoint);
}

void CButtonEx::SetPointSize(float points) { ReplaceFont(CurrentFont(), DpiIndependentWholePoints(points) * 10); }

HBRUSH CButtonEx::OnReflectedCtlColor(UINT, HDC dc) {
    SetTextColor(dc, textColor);
    // Hollow: the button does not paint over the skin around it.
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}

LRESULT CButtonEx::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_DESTROY: {
            // The base class handles the message first, while the font the window was given still
            // exists.
            const LRESULT result = CWindow::WindowProc(message, wParam, lParam);
            buttonFont.Reset();
            return result;
        }
        case WM_ERASEBKGND: return TRUE;
        default: return CWindow::WindowProc(message, wParam, lParam);
    }
}
