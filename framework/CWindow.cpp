#include "CWindow.h"

namespace {
// The object is found through a window property, so any window of the
// process can be looked up without a table of our own.
constexpr wchar_t kObjectProperty[] = L"VeltranaOrvane.CWindow";

bool IsCtlColor(UINT message) { return message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC; }
}  // namespace

CWindow::~CWindow() { Detach(); }

bool CWindow::Attach(HWND window) {
    if (!window || m_hWnd || FromHandle(window)) return false;
    if (!SetPropW(window, kObjectProperty, this)) return false;
    m_hWnd = window;
    m_previousProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWindow::StaticProc)));
    if (!m_previousProc) {
        RemovePropW(window, kObjectProperty);
        m_hWnd = nullptr;
        return false;
    }
    OnAttached();
    return true;
}

HWND CWindow::Detach() {
    HWND window = m_hWnd;
    if (!window) return nullptr;
    // Put the old procedure back only while ours is the one installed, so a
    // later subclasser is not cut off.
    if (GetWindowLongPtrW(window, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&CWindow::StaticProc))
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_previousProc));
    RemovePropW(window, kObjectProperty);
    m_hWnd = nullptr;
    m_previousProc = nullptr;
    return window;
}

CWindow* CWindow::FromHandle(HWND window) {
    return window ? static_cast<CWindow*>(GetPropW(window, kObjectProperty)) : nullptr;
}

bool CWindow::SubclassDlgItem(int id, HWND parent) { return Attach(GetDlgItem(parent, id)); }

UINT_PTR CWindow::SetTimer(UINT_PTR id, UINT milliseconds) {
    return m_hWnd ? ::SetTimer(m_hWnd, id, milliseconds, nullptr) : 0;
}

bool CWindow::KillTimer(UINT_PTR id) { return m_hWnd && ::KillTimer(m_hWnd, id); }

bool CWindow::PreTranslateMessage(MSG&) { return false; }

LRESULT CWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER && lParam == 0) {
        OnTimer(wParam);
        return 0;
    }
    if (IsCtlColor(message)) {
        CWindow* control = FromHandle(reinterpret_cast<HWND>(lParam));
        if (control && control != this) {
            if (HBRUSH brush = control->OnReflectedCtlColor(message, reinterpret_cast<HDC>(wParam)))
                return reinterpret_cast<LRESULT>(brush);
        }
    }
    return DefaultProc(message, wParam, lParam);
}

LRESULT CWindow::DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return m_previousProc ? CallWindowProcW(m_previousProc, m_hWnd, message, wParam, lParam)
                          : DefWindowProcW(m_hWnd, message, wParam, lParam);
}

void CWindow::OnTimer(UINT_PTR) {}

HBRUSH CWindow::OnReflectedCtlColor(UINT, HDC) { return nullptr; }

void CWindow::OnAttached() {}

LRESULT CALLBACK CWindow::StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CWindow* object = FromHandle(window);
    if (!object) return DefWindowProcW(window, message, wParam, lParam);
    LRESULT result = object->WindowProc(message, wParam, lParam);
    // The last message of the window: the object lets go of it. The handler
    // may already have detached (or deleted) the object, so look it up again.
    if (message == WM_NCDESTROY && FromHandle(window) == object) object->Detach();
    return result;
}
