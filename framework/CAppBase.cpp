/*
 * Keeps the current application object in a global set by its constructor, and runs it from
 * start-up to exit. The exit code comes from ExitInstance; Main drops the result of Run.
 */
#include "CAppBase.h"

#include <shellapi.h>

namespace {
CAppBase* g_app = nullptr;
}

CAppBase::CAppBase() { g_app = this; }

CAppBase::~CAppBase() {
    if (g_app == this) g_app = nullptr;
}

CAppBase* CAppBase::Current() { return g_app; }

bool CAppBase::InitInstance() { return true; }

int CAppBase::Run() {
    MSG msg;
    // GetMessageW gives 0 for WM_QUIT and -1 on error; both end the loop.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}

int CAppBase::ExitInstance() { return 0; }

int CAppBase::Main(HINSTANCE instance) {
    m_hInstance = instance;
    int count = 0;
    if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count)) {
        m_arguments.assign(argv + (count > 0 ? 1 : 0), argv + count);
        LocalFree(argv);
    }
    if (!InitInstance()) return ExitInstance();
    Run();
    return ExitInstance();
}
