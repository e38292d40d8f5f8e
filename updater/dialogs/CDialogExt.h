#pragma once
#include <windows.h>

#include "CDialog.h"
#include "FixedDpiLayout.h"

// Base of every dialog of the updater: the dialog and its controls are laid
// out from the template as at 96 DPI, once when the window is created and
// again when it is initialised, so the pixel geometry matches the skins on
// every display.
class CDialogExt : public CDialog {
public:
    explicit CDialogExt(UINT templateId, HWND owner = nullptr, HINSTANCE module = nullptr);
    ~CDialogExt() override;

    bool ApplyFixedDpiLayout(HWND window, WORD templateId, int dpi, HMODULE resourceModule);
    void RemoveFixedDpiLayout();
    const FixedDpiLayout& GetFixedDpiLayout() const { return m_layout; }

    static constexpr int kLayoutDpi = 96;

protected:
    int OnCreate(CREATESTRUCTW& create) override;
    BOOL OnInitDialog() override;

private:
    FixedDpiLayout m_layout;
};
