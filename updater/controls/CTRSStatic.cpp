#include "CTRSStatic.h"

CTRSStatic::CTRSStatic() { stringFormat.SetAlignment(Gdiplus::StringAlignmentNear); }

void CTRSStatic::SetFontFamily(const std::wstring& face) { fontFamily.SetFontFamily(face); }

const Gdiplus::FontFamily& CTRSStatic::GetFontFamily() { return fontFamily.GetFontFamily(m_hWnd); }

void CTRSStatic::Draw(Gdiplus::Graphics& graphics) {
    if (text.empty()) return;
    const Gdiplus::Rect rect = RectInParent();
    const Gdiplus::RectF layout(static_cast<Gdiplus::REAL>(rect.X), static_cast<Gdiplus::REAL>(rect.Y),
                                static_cast<Gdiplus::REAL>(rect.Width), static_cast<Gdiplus::REAL>(rect.Height));
    const Gdiplus::Font font(&GetFontFamily(), emSize, fontStyle, unit);
    const Gdiplus::SolidBrush brush{Gdiplus::Color(textColor)};
    graphics.DrawString(text.c_str(), static_cast<INT>(text.size()), &font, layout, &stringFormat, &brush);
}
