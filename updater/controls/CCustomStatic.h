#pragma once
#include <windows.h>

#include <memory>
#include <string>

#include "CWindow.h"
#include "DibSurface.h"
#include "FontFamilyChoice.h"
#include "GdiplusInclude.h"
#include "SkinBackground.h"

// The texts of the inner dialogs: GDI+ text over the piece of the dialog's
// skin picture behind the control. Background and text are composed once in
// a memory surface; until something changes, a paint only copies it.
class CCustomStatic : public CWindow {
public:
    CCustomStatic();

    bool backgroundMode = false;
    bool textDrawn = false;         // the memory surface holds the text
    bool backgroundCached = false;  // the memory surface holds the background
    FontFamilyChoice fontFamily;    // empty: GetFontFamily chooses
    Gdiplus::REAL emSize = 28.0f;
    INT fontStyle = Gdiplus::FontStyleRegular;
    Gdiplus::Unit unit = Gdiplus::UnitPoint;
    Gdiplus::StringFormat stringFormat;
    Gdiplus::ARGB textColor = 0xFFFFFFFF;
    std::wstring text;

    // The new text is drawn at the next paint; the window's own text follows,
    // so that what a screen reader reads is what is shown.
    void SetText(const std::wstring& newText);
    void SetFontFamily(const std::wstring& face);
    const Gdiplus::FontFamily& GetFontFamily();
    // Drops the composed picture, so the next paint builds it anew.
    void DiscardDrawing();
    // The background behind the control: the dialog's skin picture, borrowed
    // (the dialog keeps it for as long as it has controls), and where the
    // control lies in it. Drawn at the next paint.
    void SetBackground(HDC skin, POINT origin);

protected:
    void OnAttached() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint();
    void DrawText(HDC target, const RECT& client);

    std::unique_ptr<DibSurface> m_memory;
    SkinBackgroundSource m_background;
};
