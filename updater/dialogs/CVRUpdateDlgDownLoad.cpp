/*
 * Gives the download frame its control positions and margins by default, and embeds CDlgDownload
 * as the inner dialog.
 */
#include "CVRUpdateDlgDownLoad.h"

#include "CDlgDownload.h"

CVRUpdateDlgDownLoad::CVRUpdateDlgDownLoad(HINSTANCE module)
    : CVRUpdateMainFrame(kTemplateId, {kCloseButtonId, {360, 26}, kTitleId, {110, 30}, {210, 35}}, module) {}

void CVRUpdateDlgDownLoad::CreateInnerDialog() {
    EmbedInnerDialog(new CDlgDownload(m_hResourceModule), CDlgDownload::kTemplateId);
}
