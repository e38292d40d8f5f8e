/*
 * Chooses GDI+ font families and makes the button font, with a fallback at each step.
 * FontFamilyChoice keeps the first family it settles on until SetFontFamily replaces it.
 */
#include "FontFamilyChoice.h"

namespace {

std::unique_ptr<Gdiplus::FontFamily> GenericSansSerif() {
    const Gdiplus::FontFamily* generic = Gdiplus::FontFamily::GenericSansSerif();
    // A copy of our own: the generic one belongs to the GDI+ wrapper.
    return std::unique_ptr<Gdiplus::FontFamily>(generic ? generic->Clone() : nullptr);
}

}  // namespace

std::unique_ptr<Gdiplus::FontFamily> CreateFamilyOrArial(const std::wstring& face) {
    auto family = std::make_unique<Gdiplus::FontFamily>(face.c_str());
    // Only "not found" leads to Arial; a family with another failed status is returned as it is.
    if (family->GetLastStatus() == kFontFamilyNotFound) family = std::make_unique<Gdiplus::FontFamily>(L"Arial");
    return family;
}

void FontFamilyChoice::SetFontFamily(const std::wstring& face) { m_family = CreateFamilyOrArial(face); }

const Gdiplus::FontFamily& FontFamilyChoice::GetFontFamily(HWND window) {
    // Once a family is held, the window argument no longer matters.
    if (m_family) return *m_family;
    auto family = std::make_unique<Gdiplus::FontFamily>(L"Calibri");
    if (family->GetLastStatus() == kFontFamilyNotFound) {
        std::wstring face = WindowFontFace(window);
        if (face.empty()) face = L"MS Shell Dlg 2";
        // Through the face rule as well, so a text never stays without a family.
        family = CreateFamilyOrArial(face);
    }
    m_family = std::move(family);
    return *m_family;
}

std::wstring WindowFontFace(HWND window) {
    if (!window) return {};
    auto font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    LOGFONTW logFont{};
    // GetObjectW returns the number of bytes it stored, so a short result counts as no font. A
    // null font means the window uses the system font.
    if (!font || GetObjectW(font, sizeof logFont, &logFont) != sizeof logFont) return {};
    return logFont.lfFaceName;
}

std::wstring FamilyName(const Gdiplus::FontFamily& family) {
    WCHAR name[LF_FACESIZE] = {};
    if (family.GetFamilyName(name, LANG_NEUTRAL) != Gdiplus::Ok) return {};
    return name;
}

std::unique_ptr<Gdiplus::Font> CreateTrsButtonFont() {
    auto family = std::make_unique<Gdiplus::FontFamily>(L"Arial");
    // Unlike CreateFamilyOrArial, this reacts to every failed status.
    if (family->GetLastStatus() != Gdiplus::Ok) family = GenericSansSerif();
    std::unique_ptr<Gdiplus::Font> font;
    if (family)
        font = std::make_unique<Gdiplus::Font>(family.get(), 8.0f, Gdiplus::FontStyleRegular, Gdiplus::UnitPoint);
    if (!font || font->GetLastStatus() != Gdiplus::Ok) {
        family = GenericSansSerif();
        // Null means that not even the generic family could be copied, so there is nothing left to
        // try.
        if (!family) return nullptr;
        font = std::make_unique<Gdiplus::Font>(family.get(), 8.0f, Gdiplus::FontStyleRegular, Gdiplus::UnitPoint);
    }
    // The font keeps its own copy of the family, so ours may go.
    return font;
}
