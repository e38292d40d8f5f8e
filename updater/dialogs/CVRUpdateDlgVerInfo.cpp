#include "CVRUpdateDlgVerInfo.h"

CVRUpdateDlgVerInfo::CVRUpdateDlgVerInfo(HINSTANCE module)
    : CVRUpdateDlgBase(kTemplateId, nullptr, module), icon(LoadFrameIcon()) {
    skinImageId = 130;
    innerMarginLeft = 37;
    innerMarginTop = 65;
    innerMarginRight = 42;
    innerMarginBottom = 62;
    innerBottomExtension = 20;
}

void CVRUpdateDlgVerInfo::LayoutFrameControls() {
    LayoutCloseButton(closeButton, 455, 26);
    LayoutTitle(title, 159, 32, 257, 35);
}

void CVRUpdateDlgVerInfo::LoadFrameTexts() { LoadTitleText(title); }

BOOL CVRUpdateDlgVerInfo::OnInitDialog() {
    BindFrameControls(&closeButton, kCloseButtonId, title, kTitleId);
    const BOOL result = CVRUpdateDlgBase::OnInitDialog();
    SetFrameIcon(icon);
    return result;
}

LRESULT CVRUpdateDlgVerInfo::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && LOWORD(wParam) == kCloseButtonId && HIWORD(wParam) == BN_CLICKED) {
        OnCloseButton();
        return 0;
    }
    return CVRUpdateDlgBase::WindowProc(message, wParam, lParam);
}
