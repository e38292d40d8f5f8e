/*
 * Frame of the update check: it passes its control ids and title geometry to the base, takes the
 * skin place of CDlgCheckVer and embeds that dialog.
 */
#include "CVRUpdateDlg.h"

#include <memory>

#include "CDlgCheckVer.h"

CVRUpdateDlg::CVRUpdateDlg(CVRUpdateUtil* session, HINSTANCE module)
    : CVRUpdateMainFrame(kTemplateId, {kCloseButtonId, {360, 26}, kTitleId, {110, 30}, {210, 35}}, session, module) {
    UseSkin(CDlgCheckVer::kPlace);
}

void CVRUpdateDlg::CreateInnerDialog() {
    EmbedInnerDialog(std::make_unique<CDlgCheckVer>(session, m_hResourceModule), CDlgCheckVer::kTemplateId);
}

LRESULT CVRUpdateDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Answered here with the frame's own icon.
    if (message == WM_QUERYDRAGICON) return reinterpret_cast<LRESULT>(icon);
    return CVRUpdateMainFrame::WindowProc(message, wParam, lParam);
}
