/*
 * Runs the whole updater from the start-up hook: the gates first, then the libraries the dialogs
 * need, then up to three modal dialogs in a row. One session object is shared by the dialogs, and
 * each of the first two must end with IDOK for the next to open. The exit hook takes the libraries
 * down again.
 */
#include "CVRUpdateApp.h"

#include <commctrl.h>

#include <memory>

#include "CCustomOccManager.h"
#include "CVRUpdateDlg.h"
#include "CVRUpdateDlgDownLoad.h"
#include "CVRUpdateDlgVerInfo.h"
#include "CVRUpdateUtil.h"
#include "ResourceText.h"
#include "UpdateLog.h"
#include "UpdateWindowClass.h"

namespace {
constexpr UINT kUpdaterTitle = 149;
constexpr UINT kOrvaneTitle = 150;
constexpr wchar_t kOrvaneWindowClass[] = L"VeltranaRemote";
constexpr wchar_t kServiceWindowTitle[] = L"Veltrana Software Updater";

void BringForward(HWND window) {
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
}
}  // namespace

bool CVRUpdateApp::PassGates() {
    const std::wstring updaterTitle = LoadResourceText(m_hInstance, kUpdaterTitle);
    if (HWND running = FindWindowW(kUpdateWindowClass, updaterTitle.c_str())) {
        BringForward(running);
        WriteLog(L"Still have VRUpdate Win");
        return false;
    }
    const std::wstring orvaneTitle = LoadResourceText(m_hInstance, kOrvaneTitle);
    if (!FindWindowW(kOrvaneWindowClass, orvaneTitle.c_str())) {
        WriteLog(L"Orvane is not exist");
        return false;
    }
    // With a null class the title alone decides, whatever the window's class.
    if (HWND service = FindWindowW(nullptr, kServiceWindowTitle)) {
        BringForward(service);
        WriteLog(L"VSU softwate updater is exist");
        return false;
    }
    return true;
}

bool CVRUpdateApp::InitInstance() {
    // Nothing is set up before the gates, so after a refusal both optionals are empty and
    // resetting them does nothing.
    if (!PassGates()) return false;

    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    CAppBase::InitInstance();
    // ActiveX controls in dialogs: OLE for the rest of the run, and the
    // manager through which the release-notes browser in the new-version
    // dialog gets its site.
    m_ole.emplace();
    CControlContainerManager::Install(std::make_unique<CCustomOccManager>());
    RegisterUpdateWindowClass(m_hInstance);
    m_gdiplus.emplace();

    RunMainFlow();
    return false;
}

void CVRUpdateApp::RunMainFlow() {
    // The dialogs hold a plain pointer to the session; declared first, it is destroyed after them
    // on each return path.
    auto session = std::make_unique<CVRUpdateUtil>();
    // A failed binding skips only the cleaning; the first dialog still opens.
    if (session->InitVSU()) session->CleanDownloadPath();
    {
        CVRUpdateDlg check(session.get(), m_hInstance);
        if (check.DoModal() != IDOK) return;
    }
    {
        CVRUpdateDlgVerInfo version(session.get(), m_hInstance);
        if (version.DoModal() != IDOK) return;
    }
    CVRUpdateDlgDownLoad download(session.get(), m_hInstance);
    download.DoModal();
}

int CVRUpdateApp::ExitInstance() {
    // GDI+ goes before OLE, the reverse of the start-up. Left to the members' destructors, OLE
    // would go first.
    m_gdiplus.reset();
    m_ole.reset();
    return CAppBase::ExitInstance();
}
