/*
 * Fills in the base frame's hooks for the update check: a close button, a title and an icon.
 */
#include "CVRUpdateDlg.h"

// LoadFrameIcon can be called here because bases are constructed before members.
CVRUpdateDlg::CVRUpdateDlg(HINSTANCE module) : CVRUpdateDlgBase(kTemplateId, nullptr, module), icon(LoadFrameIcon()) {}

void CVRUpdateDlg::LayoutFrameControls() {
    LayoutCloseButton(closeButton, 360, 26);
    LayoutTitle(title, 110, 30, 210, 35);
}

void CVRUpdateDlg::LoadFrameTexts() { LoadTitleText(title); }

BOOL CVRUpdateDlg::OnInitDialog() {
    BindFrameControls(&closeButton, kCloseButtonId, title, kTitleId);
    const BOOL result = CVRUpdateDlgBase::OnInitDialog();
    SetFrameIcon(icon);
    return result;
}

LRESULT CVRUpdateDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && LOWORD(wParam) == kCloseButtonId && HIWORD(wParam) == BN_CLICKED) {
        // The click goes to the inner dialog, which decides what closing means.
        OnCloseButton();
        return 0;
    }
    if (message == WM_QUERYDRAGICON) return reinterpret_cast<LRESULT>(icon);
    return CVRUpdateDlgBase::WindowProc(message, wParam, lParam);
}
