#include "CVRUpdateDlgDownLoad.h"

CVRUpdateDlgDownLoad::CVRUpdateDlgDownLoad(HINSTANCE module)
    : CVRUpdateDlgBase(kTemplateId, nullptr, module), icon(LoadFrameIcon()) {}

void CVRUpdateDlgDownLoad::LayoutFrameControls() {
    LayoutCloseButton(closeButton, 360, 26);
    LayoutTitle(title, 110, 30, 210, 35);
}

void CVRUpdateDlgDownLoad::LoadFrameTexts() { LoadTitleText(title); }

BOOL CVRUpdateDlgDownLoad::OnInitDialog() {
    BindFrameControls(&closeButton, kCloseButtonId, title, kTitleId);
    const BOOL result = CVRUpdateDlgBase::OnInitDialog();
    SetFrameIcon(icon);
    return result;
}

LRESULT CVRUpdateDlgDownLoad::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && LOWORD(wParam) == kCloseButtonId && HIWORD(wParam) == BN_CLICKED) {
        OnCloseButton();
        return 0;
    }
    return CVRUpdateDlgBase::WindowProc(message, wParam, lParam);
}
