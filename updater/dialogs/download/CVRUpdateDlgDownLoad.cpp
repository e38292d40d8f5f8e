/*
 * Frame of the download: it hands its layout to the base, shares the skin place of CDlgDownload
 * and embeds that dialog on request.
 */
#include "CVRUpdateDlgDownLoad.h"

#include <memory>

#include "CDlgDownload.h"

CVRUpdateDlgDownLoad::CVRUpdateDlgDownLoad(CVRUpdateUtil* session, HINSTANCE module)
    : CVRUpdateMainFrame(kTemplateId, {kCloseButtonId, {360, 26}, kTitleId, {110, 30}, {210, 35}}, session, module) {
    UseSkin(CDlgDownload::kPlace);
}

void CVRUpdateDlgDownLoad::CreateInnerDialog() {
    EmbedInnerDialog(std::make_unique<CDlgDownload>(session, m_hResourceModule), CDlgDownload::kTemplateId);
}
