/*
 * Binds, styles and labels the controls of the update check. The frame creates the dialog, which
 * binds them in OnInitDialog, and then calls LayoutControls and LoadTexts.
 */
#include "CDlgCheckVer.h"

#include <commctrl.h>

namespace {
constexpr UINT kCheckingText = 137, kCancelText = 138;
}  // namespace

CDlgCheckVer::CDlgCheckVer(HINSTANCE module) : CVRUpdateDlgChildBase(kTemplateId, module) {}

BOOL CDlgCheckVer::OnInitDialog() {
    button.SubclassDlgItem(kButtonId, m_hWnd);
    status.SubclassDlgItem(kStatusId, m_hWnd);
    logo.SubclassDlgItem(kLogoId, m_hWnd);
    return CVRUpdateDlgChildBase::OnInitDialog();
}

void CDlgCheckVer::LayoutControls() {
    StyleTextStatic(&status, TextPointSize(), true, false, kTextColour);
    StyleButton(&button, false, kButtonPoints, kTextColour);
    ShowLogo(logo);
    // With this range a bar position reads as a percentage.
    SendDlgItemMessageW(m_hWnd, kProgressId, PBM_SETRANGE32, 0, 100);
}

void CDlgCheckVer::LoadTexts() {
    status.SetText(Text(kCheckingText));
    SetWindowTextW(button.GetSafeHwnd(), Text(kCancelText).c_str());
}
