/*
 * Hosts the exit question in a frame with a title but no close button, which the user cannot drag.
 */
#include "CVRUpdateDlgAskExit.h"

#include "CDlgAskExit.h"

CVRUpdateDlgAskExit::CVRUpdateDlgAskExit(HWND owner, HINSTANCE module) : CVRUpdateDlgBase(kTemplateId, owner, module) {
    // Must happen before the window is created, as OnCreate loads the skin image and checks
    // centerOnCreate.
    UseSkin(kExitSkin);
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
    EmbedInnerDialog(new CDlgAskExit(m_hResourceModule), CDlgAskExit::kTemplateId);
}
