/*
 * Resizes a dialog and its controls to pixel positions computed from the template, using a font
 * made for the DPI the caller passes. Apply reads the template, creates the font, measures its
 * base units and moves the window and then its children by them. Remove puts back the font that
 * Apply found on the dialog, so one object serves one window at a time.
 */
#include "FixedDpiLayout.h"

#include "DialogTemplate.h"

namespace {
int CALLBACK FaceFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    // Zero stops the enumeration, since a single match already answers the question.
    return 0;
}

// Dialog units to pixels with the base units: + 0.5, truncated.
int Scale(int units, int base, int divisor) {
    // With 7 units, base 6 and divisor 4 this is 10.5 + 0.5, so 11 pixels.
    return static_cast<int>(units * base / static_cast<double>(divisor) + 0.5);
}
}  // namespace

bool FixedDpiLayout::IsFaceInstalled(const std::wstring& face) {
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    // At most 31 characters are copied into the zeroed structure, so a longer face is cut and
    // still ends in a null.
    wcsncpy(wanted.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    bool found = false;
    WindowDc screen = GetWindowDc(nullptr);
    EnumFontFamiliesExW(screen.Get(), &wanted, FaceFound, reinterpret_cast<LPARAM>(&found), 0);
    return found;
}

std::wstring FixedDpiLayout::ChooseFace(const std::wstring& face) {
    if (IsFaceInstalled(face)) return face;
    if (IsFaceInstalled(L"Arial")) return L"Arial";
    return L"MS Shell Dlg";
}

bool FixedDpiLayout::Apply(HWND window, WORD templateId, int dpi, HMODULE resourceModule) {
    if (m_window) Remove();
    m_window = window;
    m_templateId = templateId;
    m_resourceModule = resourceModule;
    std::optional<DialogTemplate> dialog = DialogTemplate::Load(resourceModule, templateId);
    if (!dialog) return false;
    m_itemCount = dialog->items.size();

    std::wstring face = L"Tahoma";
    int points = 8, weight = FW_NORMAL;
    bool italic = false;
    if (dialog->setFont) {
        face = dialog->face;
        points = dialog->pointSize;
        weight = dialog->weight;
        italic = dialog->italic;
    }
    face = ChooseFace(face);
    // The negative height asks for character height rather than cell height: 8 points at 96 DPI
    // give 10.67, rounded to -11.
    m_dialogFont.Reset(CreateFontW(-static_cast<int>(points * dpi / 72.0 + 0.5), 0, 0, 0, weight, italic, FALSE, FALSE,
                                   DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                   DEFAULT_PITCH, face.c_str()));
    // Read before the new font is set, because Remove has to hand this one back.
    m_previousFont = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(m_dialogFont.Get()), TRUE);

    // Base units of the font, as the dialog manager measures them.
    static const wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    SIZE extent{};
    TEXTMETRICW metrics{};
    {
        WindowDc screen = GetWindowDc(window);
        HGDIOBJ old = SelectObject(screen.Get(), m_dialogFont.Get());
        GetTextExtentPoint32W(screen.Get(), kLetters, 52, &extent);
        GetTextMetricsW(screen.Get(), &metrics);
        // The old font goes back in before the context is released, so the dialog font is not left
        // selected in it.
        SelectObject(screen.Get(), old);
    }
    // Average width of the 52 letters, rounded: an extent of 338 gives 13, then 14 / 2 = 7.
    const int baseX = (extent.cx / 26 + 1) / 2;
    const int baseY = metrics.tmHeight;

    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    RECT frame{origin.x, origin.y, origin.x + Scale(dialog->cx, baseX, 4), origin.y + Scale(dialog->cy, baseY, 8)};
    // Grows the client rectangle by borders, caption and menu, so that the client area gets the
    // template's size.
    AdjustWindowRectEx(&frame, dialog->style, dialog->hasMenu, dialog->exStyle);
    // A child dialog is placed in its parent's client coordinates.
    if (HWND parent = GetParent(window); parent && (GetWindowLongW(window, GWL_STYLE) & WS_CHILD))
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&frame), 2);
    MoveWindow(window, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);

    HWND child = ::GetWindow(window, GW_CHILD);
    for (const DialogTemplate::Item& item : dialog->items) {
        if (!child) break;
        const RECT& r = item.rect;
        MoveWindow(child, Scale(r.left, baseX, 4), Scale(r.top, baseY, 8), Scale(r.right, baseX, 4),
                   Scale(r.bottom, baseY, 8), TRUE);
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(m_dialogFont.Get()), TRUE);
        child = ::GetWindow(child, GW_HWNDNEXT);
    }
    return true;
}

void FixedDpiLayout::Remove() {
    if (!m_window) return;
    // A window already destroyed gets no messages; only the state below is cleared.
    if (IsWindow(m_window)) {
        SendMessageW(m_window, WM_SETFONT, reinterpret_cast<WPARAM>(m_previousFont), TRUE);
        HWND child = ::GetWindow(m_window, GW_CHILD);
        for (size_t i = 0; i < m_itemCount && child; ++i, child = ::GetWindow(child, GW_HWNDNEXT))
            SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(m_previousFont), TRUE);
    }
    // Released only after the windows have been given their previous font, as WM_SETFONT does not
    // hand them ownership.
    m_dialogFont.Reset();
    m_window = nullptr;
    m_previousFont = nullptr;
}
