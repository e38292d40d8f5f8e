#include "CControlContainerManager.h"

#include <new>

#include "CControlSite.h"

namespace {
std::unique_ptr<CControlContainerManager>& Installed() {
    static std::unique_ptr<CControlContainerManager> manager;
    return manager;
}
}  // namespace

CControlContainerManager::~CControlContainerManager() = default;

CControlSite* CControlContainerManager::CreateSite(CControlContainer* container) {
    return container ? new (std::nothrow) CControlSite(container) : nullptr;
}

void CControlContainerManager::Install(std::unique_ptr<CControlContainerManager> manager) {
    Installed() = std::move(manager);
}

CControlContainerManager& CControlContainerManager::Current() {
    static CControlContainerManager fallback;
    return Installed() ? *Installed() : fallback;
}
