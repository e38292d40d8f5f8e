#include "CVRUpdateDlgChildBase.h"

CVRUpdateDlgChildBase::CVRUpdateDlgChildBase(UINT templateId, HINSTANCE module)
    : CDialogExt(templateId, nullptr, module) {}

void CVRUpdateDlgChildBase::OnFrameClose() {}

bool CVRUpdateDlgChildBase::PreTranslateMessage(MSG& message) {
    return IsDiscardedKeyMessage(message) || CDialogExt::PreTranslateMessage(message);
}

bool IsDiscardedKeyMessage(const MSG& message) {
    return message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN;
}
