#pragma once
#include <windows.h>

// A window object attached to an existing HWND by subclassing. The object
// does not own the window: detaching (or destroying the object) puts the
// previous window procedure back, and the object lets go of the window by
// itself when the window is destroyed.
class CWindow {
public:
    CWindow() = default;
    virtual ~CWindow();
    CWindow(const CWindow&) = delete;
    CWindow& operator=(const CWindow&) = delete;

    HWND GetSafeHwnd() const { return m_hWnd; }

    // False when the window is null or already has an object.
    bool Attach(HWND window);
    HWND Detach();
    // The object attached to the window, or null.
    static CWindow* FromHandle(HWND window);

    // Binds the control with this id in a template-made dialog to this object.
    bool SubclassDlgItem(int id, HWND parent);

    UINT_PTR SetTimer(UINT_PTR id, UINT milliseconds);
    bool KillTimer(UINT_PTR id);

    // Offered messages for this window before they are translated and
    // dispatched by a modal run (see CDialog); true discards the message.
    virtual bool PreTranslateMessage(MSG& message);

protected:
    // Messages of the window; what is not handled goes to DefaultProc.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The window procedure that was there before this object.
    LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam);

    virtual void OnTimer(UINT_PTR id);
    // WM_CTLCOLOR* that the parent got on behalf of this control; a brush
    // answers it, null leaves it to the parent's default handling.
    virtual HBRUSH OnReflectedCtlColor(UINT message, HDC dc);
    // Called once the window is attached, so a class can read the window's
    // initial state (styles) whichever way it was bound.
    virtual void OnAttached();

    HWND m_hWnd = nullptr;

private:
    static LRESULT CALLBACK StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    WNDPROC m_previousProc = nullptr;
};
