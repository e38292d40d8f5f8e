/*
 * Binds, styles and labels the controls for downloading and installing. LoadTexts puts the dialog
 * into its downloading state: the buttons for the later states get their texts but stay hidden,
 * and "Install Now" is widened while it is still out of sight.
 */
#include "CDlgDownload.h"

#include <commctrl.h>

namespace {
constexpr UINT kDownloadingText = 141, kInstallText = 143, kCancelText = 138, kOkText = 139, kRetryText = 153;
// Room beside the text of a widened "Install Now".
constexpr int kInstallTextPadding = 6;

void SetTextAndShow(CButtonEx& button, const std::wstring& text, bool show) {
    SetWindowTextW(button.GetSafeHwnd(), text.c_str());
    ShowWindow(button.GetSafeHwnd(), show ? SW_SHOW : SW_HIDE);
}
}  // namespace

CDlgDownload::CDlgDownload(HINSTANCE module) : CVRUpdateDlgChildBase(kTemplateId, module) {}

BOOL CDlgDownload::OnInitDialog() {
    installButton.SubclassDlgItem(kInstallId, m_hWnd);
    readyCancelButton.SubclassDlgItem(kReadyCancelId, m_hWnd);
    okButton.SubclassDlgItem(kOkId, m_hWnd);
    retryButton.SubclassDlgItem(kRetryId, m_hWnd);
    cancelButton.SubclassDlgItem(kCancelId, m_hWnd);
    status.SubclassDlgItem(kStatusId, m_hWnd);
    logo.SubclassDlgItem(kLogoId, m_hWnd);
    return CVRUpdateDlgChildBase::OnInitDialog();
}

void CDlgDownload::LayoutControls() {
    StyleTextStatic(&status, TextPointSize(), true, false, kTextColour);
    for (CButtonEx* button : {&installButton, &readyCancelButton, &okButton, &retryButton, &cancelButton})
        StyleButton(button, false, kButtonPoints, kTextColour);
    ShowLogo(logo);
    SendDlgItemMessageW(m_hWnd, kProgressId, PBM_SETRANGE32, 0, 100);
}

void CDlgDownload::LoadTexts() {
    status.SetText(Text(kDownloadingText));
    SetTextAndShow(installButton, Text(kInstallText), false);
    FitInstallButton();
    SetTextAndShow(readyCancelButton, Text(kCancelText), false);
    SetTextAndShow(okButton, Text(kOkText), false);
    SetTextAndShow(retryButton, Text(kRetryText), false);
    // Only the text is set: this button's visibility stays as the template gave it.
    SetWindowTextW(cancelButton.GetSafeHwnd(), Text(kCancelText).c_str());
}

void CDlgDownload::FitInstallButton() {
    HWND button = installButton.GetSafeHwnd();
    if (!button) return;
    RECT rect{};
    GetWindowRect(button, &rect);
    // Screen to client coordinates, because SetWindowPos places a child relative to its parent.
    MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
    const std::wstring text = Text(kInstallText);
    // Measured as the window's drawing context comes, without selecting the
    // button's font.
    SIZE extent{};
    {
        WindowDc dc = GetWindowDc(button);
        if (!dc) return;
        GetTextExtentPoint32W(dc.Get(), text.c_str(), static_cast<int>(text.size()), &extent);
    }
    // A text exactly as wide as the button counts as not fitting.
    if (extent.cx < rect.right - rect.left) return;
    const int width = extent.cx + kInstallTextPadding;
    // The right edge stays in place. A button from 100 to 175 with a text 90 wide becomes 96 wide
    // and starts at 79.
    SetWindowPos(button, nullptr, rect.right - width, rect.top, width, rect.bottom - rect.top,
                 SWP_NOREDRAW | SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowTextW(button, text.c_str());
}
