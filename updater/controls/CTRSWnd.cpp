/*
 * Turns changes in a child window's visibility and enabled state into render requests to the
 * listener. OnAttached takes both flags from the window's style bits; ShowControl and WM_ENABLE
 * later compare against them, so a repeated show or enable costs no render.
 */
#include "CTRSWnd.h"

#include "IRenderListener.h"

CTRSWnd::CTRSWnd(std::size_t slotCount) : images(slotCount) {}

CTRSWnd::~CTRSWnd() { FreeImages(); }

void CTRSWnd::ShowControl(int showCommand) {
    if (!m_hWnd) return;
    ShowWindow(m_hWnd, showCommand);
    // Read back from the style because ShowWindow returns the earlier visibility, not the new one.
    const bool nowVisible = (GetWindowLongW(m_hWnd, GWL_STYLE) & WS_VISIBLE) != 0;
    if (nowVisible == visible) return;
    visible = nowVisible;
    RequestRender();
}

void CTRSWnd::UpdateState() { RequestRender(); }

void CTRSWnd::FreeImages() {
    for (PngImage& image : images) image.Reset();
}

void CTRSWnd::OnAttached() {
    const LONG style = GetWindowLongW(m_hWnd, GWL_STYLE);
    visible = (style & WS_VISIBLE) != 0;
    disabled = (style & WS_DISABLED) != 0;
}

LRESULT CTRSWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ENABLE) {
        const LRESULT result = CWindow::WindowProc(message, wParam, lParam);
        // wParam is TRUE when the window is being enabled, hence the negation.
        const bool nowDisabled = !wParam;
        if (nowDisabled != disabled) {
            disabled = nowDisabled;
            UpdateState();
        }
        return result;
    }
    return CWindow::WindowProc(message, wParam, lParam);
}

void CTRSWnd::RequestRender() {
    if (listener) listener->RequestRender(this);
}

Gdiplus::Rect CTRSWnd::RectInParent() const {
    RECT rect{};
    if (!m_hWnd || !GetWindowRect(m_hWnd, &rect)) return {};
    // MapWindowPoints also mirrors the corners for right-to-left parents.
    MapWindowPoints(nullptr, GetParent(m_hWnd), reinterpret_cast<POINT*>(&rect), 2);
    return Gdiplus::Rect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}
