#pragma once
#include <windows.h>

#include <string>

#include "CWindow.h"
#include "WinHandle.h"

// A standard push button with a font and text colour of the dialog's choice
// that leaves its surroundings to the skin behind it.
class CButtonEx : public CWindow {
public:
    CButtonEx() = default;

    // Each replaces the font by one that differs only in that attribute.
    void SetFaceName(const std::wstring& face);
    void SetBold(int bold);  // 1: weight 700, anything else 400
    // Points as at 96 DPI, truncated to whole points for this display.
    void SetPointSize(float points);

    HFONT GetButtonFont() const { return buttonFont.Get(); }

    COLORREF textColor = RGB(0, 0, 0);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    HBRUSH OnReflectedCtlColor(UINT message, HDC dc) override;

private:
    // The current font's description, or a provisional Arial one.
    LOGFONTW CurrentFont() const;
    // Makes the font from tenths of a point (the screen's vertical DPI
    // converts) and hands it to the window.
    void ReplaceFont(LOGFONTW description, int tenthsOfPoint);

    GdiHandle<HFONT> buttonFont;
    // The size the font was made from, kept so that a change of face or
    // weight does not round the size through pixels.
    int m_tenthsOfPoint = 90;
};
