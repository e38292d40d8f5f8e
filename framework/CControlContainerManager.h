#pragma once
#include <memory>

#include "CControlSite.h"
#include "WinHandle.h"

class CControlContainer;

// Gives each ActiveX control of a dialog its site. The program may install
// its own manager at start-up; the framework owns it from then on.
class CControlContainerManager {
public:
    CControlContainerManager() = default;
    virtual ~CControlContainerManager();
    CControlContainerManager(const CControlContainerManager&) = delete;
    CControlContainerManager& operator=(const CControlContainerManager&) = delete;

    // A new site for a control of the container; empty when there is no
    // container.
    virtual ComPtr<CControlSite> CreateSite(CControlContainer* container);

    // Null puts the framework's own manager back.
    static void Install(std::unique_ptr<CControlContainerManager> manager);
    static CControlContainerManager& Current();
};
