/*
 * Builds the frame around CDlgVerInfo; both use CDlgVerInfo::kPlace, so changing that constant
 * moves the frame and its content together.
 */
#include "CVRUpdateDlgVerInfo.h"

#include <memory>

#include "CDlgVerInfo.h"

CVRUpdateDlgVerInfo::CVRUpdateDlgVerInfo(CVRUpdateUtil* session, HINSTANCE module)
    : CVRUpdateMainFrame(kTemplateId, {kCloseButtonId, {455, 26}, kTitleId, {159, 32}, {257, 35}}, session, module) {
    UseSkin(CDlgVerInfo::kPlace);
    innerBottomExtension = 20;
}

void CVRUpdateDlgVerInfo::CreateInnerDialog() {
    EmbedInnerDialog(std::make_unique<CDlgVerInfo>(session, m_hResourceModule), CDlgVerInfo::kTemplateId);
}
