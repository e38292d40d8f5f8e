/*
 * Draws a text with GDI+ at the control's place in its parent, using the parent's graphics and no
 * surface of its own. Look and Draw read the same fields, so a new field that affects the drawing
 * belongs in both.
 */
#include "CTRSStatic.h"

#include "TextRendering.h"

CTRSStatic::CTRSStatic() { stringFormat.SetAlignment(Gdiplus::StringAlignmentNear); }

void CTRSStatic::SetFontFamily(const std::wstring& face) { fontFamily.SetFontFamily(face); }

const Gdiplus::FontFamily& CTRSStatic::GetFontFamily() { return fontFamily.GetFontFamily(m_hWnd); }

// Joins what determines the drawing into one string, so two looks can be compared as text;
// position and size are included, so a move changes it too.
std::wstring CTRSStatic::Look() {
    const Gdiplus::Rect rect = RectInParent();
    std::wstring look = FamilyName(GetFontFamily());
    for (long long value :
         {static_cast<long long>(visible), static_cast<long long>(fontStyle), static_cast<long long>(unit),
          static_cast<long long>(stringFormat.GetAlignment()), static_cast<long long>(stringFormat.GetLineAlignment()),
          static_cast<long long>(textColor), static_cast<long long>(rect.X), static_cast<long long>(rect.Y),
          static_cast<long long>(rect.Width), static_cast<long long>(rect.Height)})
        look += L'|' + std::to_wstring(value);
    // The text goes last because it may itself contain the separator.
    look += L'|' + std::to_wstring(emSize) + L'|' + text;
    return look;
}

void CTRSStatic::Draw(Gdiplus::Graphics& graphics) {
    // Returns before a font family is looked up or a font made.
    if (text.empty()) return;
    const Gdiplus::Rect rect = RectInParent();
    const Gdiplus::RectF layout(static_cast<Gdiplus::REAL>(rect.X), static_cast<Gdiplus::REAL>(rect.Y),
                                static_cast<Gdiplus::REAL>(rect.Width), static_cast<Gdiplus::REAL>(rect.Height));
    const Gdiplus::Font font(&GetFontFamily(), emSize, fontStyle, unit);
    const Gdiplus::SolidBrush brush{Gdiplus::Color(textColor)};
    graphics.SetTextRenderingHint(kTextRenderingHint);
    graphics.DrawString(text.c_str(), static_cast<INT>(text.size()), &font, layout, &stringFormat, &brush);
}
