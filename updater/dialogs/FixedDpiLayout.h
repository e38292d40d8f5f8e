#pragma once
#include <windows.h>

#include <string>

#include "WinHandle.h"

// Lays a dialog and its controls out from the dialog template as at a fixed
// DPI, with the template's font made for that DPI, so that the dialogs keep
// the pixel geometry of their skins on every display.
class FixedDpiLayout {
public:
    FixedDpiLayout() = default;
    ~FixedDpiLayout() { Remove(); }
    FixedDpiLayout(const FixedDpiLayout&) = delete;
    FixedDpiLayout& operator=(const FixedDpiLayout&) = delete;

    // Applying again removes the earlier application first. False when the
    // template cannot be read.
    bool Apply(HWND window, WORD templateId, int dpi, HMODULE resourceModule);
    // Gives the dialog and its controls their previous font back; positions stay.
    void Remove();

    HWND GetWindow() const { return m_window; }
    HFONT GetDialogFont() const { return m_dialogFont.Get(); }
    HFONT GetPreviousFont() const { return m_previousFont; }

    // The face used for a template face: itself, else "Arial", else "MS Shell Dlg".
    static std::wstring ChooseFace(const std::wstring& face);
    static bool IsFaceInstalled(const std::wstring& face);

private:
    WORD m_templateId = 0;
    HMODULE m_resourceModule = nullptr;
    HWND m_window = nullptr;
    GdiHandle<HFONT> m_dialogFont;
    HFONT m_previousFont = nullptr;
    size_t m_itemCount = 0;
};
