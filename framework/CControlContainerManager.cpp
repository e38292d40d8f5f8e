/*
 * Keeps the installed manager, with a plain one as fallback, and creates control sites.
 */
#include "CControlContainerManager.h"

#include <new>

namespace {
std::unique_ptr<CControlContainerManager>& Installed() {
    static std::unique_ptr<CControlContainerManager> manager;
    return manager;
}
}  // namespace

CControlContainerManager::~CControlContainerManager() = default;

ComPtr<CControlSite> CControlContainerManager::CreateSite(CControlContainer* container) {
    // Both a null container and a failed allocation give an empty pointer, which AddControl tests
    // for.
    return ComPtr<CControlSite>(container ? new (std::nothrow) CControlSite(container) : nullptr);
}

void CControlContainerManager::Install(std::unique_ptr<CControlContainerManager> manager) {
    // Destroys the manager installed before, so references from Current must not be kept across
    // this call. Null brings back the fallback.
    Installed() = std::move(manager);
}

CControlContainerManager& CControlContainerManager::Current() {
    static CControlContainerManager fallback;
    return Installed() ? *Installed() : fallback;
}
