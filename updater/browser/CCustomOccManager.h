#pragma once
#include <windows.h>

#include "CControlContainerManager.h"
#include "CControlSite.h"
#include "WinHandle.h"

class CControlContainer;

// The registered message by which a window on the container's way up may
// give a control the site it wants: first parameter 1, second the address of
// a site request. A window that supplies a site stores it and answers non-zero.
constexpr wchar_t kVerInfoBrowseMessage[] = L"VRUPDATEVERINFOBROWSE";

struct SiteRequest {
    CControlContainer* container = nullptr;  // in
    ComPtr<CControlSite> site;               // out
};

// The updater's control-container manager: the dialog that holds a control
// chooses its site; anything else gets the framework's default site.
class CCustomOccManager : public CControlContainerManager {
public:
    ~CCustomOccManager() override;

    ComPtr<CControlSite> CreateSite(CControlContainer* container) override;
};
