#pragma once
#include <windows.h>

#include <optional>

#include "CAppBase.h"
#include "GdiplusSession.h"
#include "OleApartment.h"

// The updater program: everything happens in the start-up hook, which
// always reports failure so that no message loop of the program's own runs.
class CVRUpdateApp : public CAppBase {
public:
    bool InitInstance() override;
    int ExitInstance() override;

private:
    // True when the program may run: no running updater, Orvane's window up,
    // the updater service's own window not open.
    bool PassGates();
    void RunMainFlow();

    // From the start-up to the exit hook, beyond every dialog and control.
    std::optional<GdiplusSession> m_gdiplus;
    std::optional<OleApartment> m_ole;
};
