#pragma once
#include <memory>
#include <string>

#include "GdiplusInclude.h"

// GDI+ reports a family that the system does not have with this status; it is
// the only status the fallback rules react to.
constexpr Gdiplus::Status kFontFamilyNotFound = Gdiplus::FontFamilyNotFound;  // 14

// The family a control draws its texts with. SetFontFamily takes a face, or
// "Arial" when the system lacks it; without one, GetFontFamily chooses once:
// "Calibri", else the face of the window's font, else "MS Shell Dlg 2".
class FontFamilyChoice {
public:
    void SetFontFamily(const std::wstring& face);
    // window: the control whose font the default chain falls back to.
    const Gdiplus::FontFamily& GetFontFamily(HWND window);
    bool HasFamily() const { return m_family != nullptr; }

private:
    std::unique_ptr<Gdiplus::FontFamily> m_family;
};

// The family of the face, or "Arial" when the status says "not found".
std::unique_ptr<Gdiplus::FontFamily> CreateFamilyOrArial(const std::wstring& face);

// Face name of the font the window uses (WM_GETFONT); empty when it has none.
std::wstring WindowFontFace(HWND window);

// The family's name in the neutral language; empty when it has none.
std::wstring FamilyName(const Gdiplus::FontFamily& family);

// The text font of TRS buttons: "Arial", 8 points, regular. Falls back to the
// generic sans-serif family when "Arial" or the font cannot be created.
std::unique_ptr<Gdiplus::Font> CreateTrsButtonFont();
