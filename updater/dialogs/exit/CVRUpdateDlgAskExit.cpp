/*
 * Runs the exit question as a modal dialog and returns its result to the caller. Ask keeps the
 * dialog on the stack, so it lives until DoModal returns; its content is a CDlgAskExit, made in
 * CreateInnerDialog.
 */
#include "CVRUpdateDlgAskExit.h"

#include <memory>

#include "CDlgAskExit.h"

INT_PTR CVRUpdateDlgAskExit::Ask(HWND frame, CVRUpdateUtil* session, HINSTANCE module) {
    if (!frame) return -1;
    CVRUpdateDlgAskExit confirmation(frame, session, module);
    return confirmation.DoModal();
}

CVRUpdateDlgAskExit::CVRUpdateDlgAskExit(HWND owner, CVRUpdateUtil* session, HINSTANCE module)
    : CVRUpdateDlgBase(kTemplateId, session, owner, module) {
    // The same place as the inner dialog's, so that both are laid out for one picture.
    UseSkin(CDlgAskExit::kPlace);
    draggable = false;
    centerOnCreate = false;
}

void CVRUpdateDlgAskExit::LayoutFrameControls() { LayoutTitle(title, 110, 30, 210, 35); }

void CVRUpdateDlgAskExit::LoadFrameTexts() { LoadTitleText(title); }

BOOL CVRUpdateDlgAskExit::OnInitDialog() {
    BindFrameControls(nullptr, 0, title, kTitleId);
    return CVRUpdateDlgBase::OnInitDialog();
}

void CVRUpdateDlgAskExit::CreateInnerDialog() {
    EmbedInnerDialog(std::make_unique<CDlgAskExit>(session, m_hResourceModule), CDlgAskExit::kTemplateId);
}
