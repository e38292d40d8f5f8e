#pragma once
#include <string>

#include "CTRSWnd.h"
#include "FontFamilyChoice.h"

// A GDI+ text (the frames' title). Its parent sets the fields directly and
// renders afterwards; setting a field asks for no render by itself.
class CTRSStatic : public CTRSWnd {
public:
    CTRSStatic();

    INT fontStyle = Gdiplus::FontStyleRegular;
    FontFamilyChoice fontFamily;  // empty: GetFontFamily chooses
    Gdiplus::REAL emSize = 28.0f;
    Gdiplus::Unit unit = Gdiplus::UnitPoint;
    Gdiplus::StringFormat stringFormat;
    Gdiplus::ARGB textColor = 0xFFFFFFFF;
    std::wstring text;

    // The face's family, "Arial" when the system lacks it.
    void SetFontFamily(const std::wstring& face);
    const Gdiplus::FontFamily& GetFontFamily();

    void Draw(Gdiplus::Graphics& graphics) override;
    // Everything its picture depends on, so that whoever draws it can tell
    // when an earlier drawing still holds.
    std::wstring Look();
};
