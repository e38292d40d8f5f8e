/*
 * Asks a yes-or-cancel question inside a surrounding frame and leaves the outcome to that frame.
 * OnInitDialog ties the three members to the template's controls before the base class
 * initialises, and WindowProc turns a button click into UM_FRAME_OK or UM_FRAME_CANCEL, posted to
 * the frame. Nothing here closes a window.
 */
#include "CDlgAskExit.h"

#include "FrameMessages.h"

namespace {
constexpr UINT kQuestionText = 147, kYesText = 148, kCancelText = 138;
}  // namespace

CDlgAskExit::CDlgAskExit(CVRUpdateUtil* session, HINSTANCE module)
    : CVRUpdateDlgChildBase(kTemplateId, session, module) {
    UseSkin(kPlace);
}

BOOL CDlgAskExit::OnInitDialog() {
    question.SubclassDlgItem(kQuestionId, m_hWnd);
    yesButton.SubclassDlgItem(kYesId, m_hWnd);
    cancelButton.SubclassDlgItem(kCancelId, m_hWnd);
    return CVRUpdateDlgChildBase::OnInitDialog();
}

void CDlgAskExit::LayoutControls() {
    StyleTextStatic(&question, TextPointSize(), true, false, kTextColour);
    StyleButton(&yesButton, false, kButtonPoints, kTextColour);
    StyleButton(&cancelButton, false, kButtonPoints, kTextColour);
}

void CDlgAskExit::LoadTexts() {
    question.SetText(Text(kQuestionText));
    SetWindowTextW(yesButton.GetSafeHwnd(), Text(kYesText).c_str());
    SetWindowTextW(cancelButton.GetSafeHwnd(), Text(kCancelText).c_str());
}

LRESULT CDlgAskExit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // BN_CLICKED is 0, so the control id has to decide as well; other ids go on to the base class.
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
            case kYesId: PostToFrame(UM_FRAME_OK); return 0;
            case kCancelId: PostToFrame(UM_FRAME_CANCEL); return 0;
            default: break;
        }
    }
    return CVRUpdateDlgChildBase::WindowProc(message, wParam, lParam);
}
