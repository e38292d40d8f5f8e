/*
 * Finds a site for a new control by sending a registered message to the container's dialog and
 * then up its parents until one answers non-zero; without an answer, or without a stored site, the
 * base manager makes it.
 */
#include "CCustomOccManager.h"

#include "CControlContainer.h"

CCustomOccManager::~CCustomOccManager() = default;

ComPtr<CControlSite> CCustomOccManager::CreateSite(CControlContainer* container) {
    if (!container) return {};
    SiteRequest request{container, {}};
    const UINT message = RegisterWindowMessageW(kVerInfoBrowseMessage);
    // Sent, so the answer is there when the call returns.
    LRESULT answered = 0;
    for (HWND window = container->GetDialogWindow(); window && !answered; window = GetParent(window))
        answered = SendMessageW(window, message, 1, reinterpret_cast<LPARAM>(&request));
    if (answered && request.site) return std::move(request.site);
    return CControlContainerManager::CreateSite(container);
}
