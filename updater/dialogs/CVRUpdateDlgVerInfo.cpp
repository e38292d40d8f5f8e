/*
 * Sets up the wider-laid version frame with its own skin, and embeds CDlgVerInfo as the inner
 * dialog.
 */
#include "CVRUpdateDlgVerInfo.h"

#include "CDlgVerInfo.h"

CVRUpdateDlgVerInfo::CVRUpdateDlgVerInfo(HINSTANCE module)
    : CVRUpdateMainFrame(kTemplateId, {kCloseButtonId, {455, 26}, kTitleId, {159, 32}, {257, 35}}, module) {
    UseSkin(kVersionSkin);
    innerBottomExtension = 20;
}

void CVRUpdateDlgVerInfo::CreateInnerDialog() {
    EmbedInnerDialog(new CDlgVerInfo(m_hResourceModule), CDlgVerInfo::kTemplateId);
}
