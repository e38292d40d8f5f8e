#include "CVRUpdateDlgDownLoad.h"

CVRUpdateDlgDownLoad::CVRUpdateDlgDownLoad(HINSTANCE module)
    : CVRUpdateMainFrame(kTemplateId, {kCloseButtonId, {360, 26}, kTitleId, {110, 30}, {210, 35}}, module) {}
