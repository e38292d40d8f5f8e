#include "CDialog.h"

#include <algorithm>
#include <new>
#include <utility>

#include "CControlContainer.h"
#include "CControlSite.h"
#include "OleDialogTemplate.h"

namespace {
// The dialog being created on this thread and its creation hook: the window
// is subclassed at its very first notification, so the object also sees
// WM_NCCREATE and WM_CREATE.
thread_local CDialog* t_creating = nullptr;
thread_local HHOOK t_creationHook = nullptr;
// The innermost running modal dialog of this thread.
thread_local CDialog* t_innermostModal = nullptr;

// Stand-in dialog procedure: everything is handled by the subclass.
INT_PTR CALLBACK NoDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// Whether window is root itself, one of its children or a popup it owns
// (directly or through other windows of the chain).
bool IsInChain(HWND window, HWND root) {
    for (HWND w = window; w; w = GetParent(w))
        if (w == root) return true;
    return false;
}
}  // namespace

CDialog::CDialog(UINT templateId, HWND owner, HINSTANCE module)
    : m_templateId(templateId), m_hOwner(owner), m_hResourceModule(module ? module : GetModuleHandleW(nullptr)) {}

CDialog::~CDialog() { DestroyWindow(); }

void CDialog::CloseControls::operator()(CControlContainer* controls) const {
    controls->Close();
    controls->Release();
}

CControlContainer* CDialog::EnsureControlContainer() {
    if (!m_hWnd) return nullptr;
    if (!m_controls) {
        m_controls.Reset(new (std::nothrow) CControlContainer({}));
        if (m_controls) m_controls->CreateControls(m_hWnd);
    }
    return m_controls.Get();
}

LRESULT CALLBACK CDialog::CreationHook(int code, WPARAM wParam, LPARAM lParam) {
    HHOOK hook = t_creationHook;
    if (code == HCBT_CREATEWND && t_creating) {
        CDialog* dialog = std::exchange(t_creating, nullptr);
        UnhookWindowsHookEx(std::exchange(t_creationHook, nullptr));
        dialog->Attach(reinterpret_cast<HWND>(wParam));
    }
    return CallNextHookEx(hook, code, wParam, lParam);
}

bool CDialog::CreateFromTemplate(HWND owner) {
    if (m_hWnd) return false;
    HRSRC resource = FindResourceW(m_hResourceModule, MAKEINTRESOURCEW(m_templateId), MAKEINTRESOURCEW(5));
    if (!resource) return false;
    HGLOBAL loaded = LoadResource(m_hResourceModule, resource);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) return false;
    // The dialog manager would refuse the whole dialog over an item whose
    // class is a control's id.
    OleDialogTemplate ole;
    if (!ole.Read(bytes, SizeofResource(m_hResourceModule, resource), CControlSite::HostWindowClass())) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    m_controls.Reset();
    if (!ole.Controls().empty()) {
        m_controls.Reset(new (std::nothrow) CControlContainer(ole.Controls()));
        if (!m_controls) return false;
    }
    t_creating = this;
    t_creationHook = SetWindowsHookExW(WH_CBT, &CDialog::CreationHook, nullptr, GetCurrentThreadId());
    if (!t_creationHook) {
        t_creating = nullptr;
        return false;
    }
    HWND window = m_controls
                      ? CreateDialogIndirectParamW(m_hResourceModule, ole.Copy(), owner, &NoDialogProc, 0)
                      : CreateDialogParamW(m_hResourceModule, MAKEINTRESOURCEW(m_templateId), owner, &NoDialogProc, 0);
    if (t_creationHook) UnhookWindowsHookEx(std::exchange(t_creationHook, nullptr));
    t_creating = nullptr;
    if (!window) {
        // The caller learns why; what is given back here must not change it.
        const DWORD error = GetLastError();
        // A failed creation may end before the window's last message.
        if (m_hWnd && !IsWindow(m_hWnd)) m_hWnd = nullptr;
        Detach();
        m_controls.Reset();
        SetLastError(error);
        return false;
    }
    if (m_hWnd != window) {
        // Not subclassed: without the object the window is of no use.
        ::DestroyWindow(window);
        return false;
    }
    return true;
}

INT_PTR CDialog::DoModal() {
    // One window per object: a dialog that is already up is left alone.
    if (m_hWnd) return -1;
    m_bEndRequested = false;
    m_nResult = -1;
    m_bModal = true;
    m_pEnclosingModal = t_innermostModal;
    t_innermostModal = this;
    struct Restore {
        CDialog* self;
        ~Restore() {
            t_innermostModal = self->m_pEnclosingModal;
            self->m_pEnclosingModal = nullptr;
            self->m_bModal = false;
        }
    } restore{this};

    if (!CreateFromTemplate(m_hOwner)) return -1;
    // EnableWindow answers whether the owner was disabled already; only what
    // this run disabled is enabled again.
    const bool reenableOwner = m_hOwner && !EnableWindow(m_hOwner, FALSE);
    if (!m_bEndRequested) ShowWindow(m_hWnd, SW_SHOWNORMAL);

    MSG message{};
    while (!m_bEndRequested && m_hWnd) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == -1) break;
        if (got == 0) {
            // Leave WM_QUIT for the loop of the program.
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        if (RouteMessage(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    // The owner is enabled before the dialog goes, so activation returns to it.
    if (reenableOwner) EnableWindow(m_hOwner, TRUE);
    if (m_hWnd) {
        ShowWindow(m_hWnd, SW_HIDE);
        DestroyWindow();
    }
    return m_bEndRequested ? m_nResult : -1;
}

bool CDialog::RouteMessage(MSG& message) {
    // Offered to the innermost modal run whose dialog the target belongs to:
    // each object from the target up to that dialog may discard it.
    for (CDialog* modal = t_innermostModal; modal; modal = modal->m_pEnclosingModal) {
        if (!modal->m_hWnd || !IsInChain(message.hwnd, modal->m_hWnd)) continue;
        for (HWND w = message.hwnd; w; w = GetParent(w)) {
            CWindow* object = FromHandle(w);
            if (object && object->PreTranslateMessage(message)) return true;
            if (w == modal->m_hWnd) break;
        }
        return false;
    }
    return false;
}

void CDialog::EndDialog(INT_PTR result) {
    m_nResult = result;
    m_bEndRequested = true;
    // Wakes the loop when the request came from outside a dispatched message.
    if (m_bModal && m_hWnd) PostMessageW(m_hWnd, WM_NULL, 0, 0);
}

bool CDialog::Create(HWND parent) {
    m_bModal = false;
    return CreateFromTemplate(parent);
}

bool CDialog::Create(UINT templateId, HWND parent) {
    if (m_hWnd) return false;
    m_templateId = templateId;
    return Create(parent);
}

bool CDialog::DestroyWindow() {
    if (!m_hWnd) return false;
    HWND window = m_hWnd;
    if (!::DestroyWindow(window)) return false;
    // The object lets go at WM_NCDESTROY; this covers a window that was never
    // fully ours.
    if (m_hWnd == window) Detach();
    return true;
}

void CDialog::CenterWindow(HWND relativeTo) {
    if (!m_hWnd) return;
    RECT own{};
    GetWindowRect(m_hWnd, &own);
    HMONITOR monitor = MonitorFromWindow(relativeTo ? relativeTo : m_hWnd, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(monitor, &info);
    const RECT work = info.rcWork;
    RECT reference = work;
    if (relativeTo) GetWindowRect(relativeTo, &reference);

    const LONG width = own.right - own.left, height = own.bottom - own.top;
    LONG x = reference.left + (reference.right - reference.left - width) / 2;
    LONG y = reference.top + (reference.bottom - reference.top - height) / 2;
    x = std::max(work.left, std::min(x, work.right - width));
    y = std::max(work.top, std::min(y, work.bottom - height));
    // Dialogs are popups: screen coordinates are what SetWindowPos takes.
    SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: return OnCreate(*reinterpret_cast<CREATESTRUCTW*>(lParam));
        case WM_INITDIALOG:
            // The controls exist before the dialog's own initialisation uses them.
            if (m_controls) m_controls->CreateControls(m_hWnd);
            return OnInitDialog();
        case WM_NCDESTROY:
            // The hosts, and with them the controls, are gone by now.
            if (m_controls) m_controls->Close();
            break;
        case WM_COMMAND:
            if (lParam == 0 || HIWORD(wParam) == BN_CLICKED) {
                if (LOWORD(wParam) == IDOK) {
                    OnOK();
                    return 0;
                }
                if (LOWORD(wParam) == IDCANCEL) {
                    OnCancel();
                    return 0;
                }
            }
            break;
        default: break;
    }
    return CWindow::WindowProc(message, wParam, lParam);
}

int CDialog::OnCreate(CREATESTRUCTW& create) {
    return static_cast<int>(DefaultProc(WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)));
}

BOOL CDialog::OnInitDialog() { return TRUE; }

void CDialog::OnOK() { EndDialog(IDOK); }

void CDialog::OnCancel() { EndDialog(IDCANCEL); }
