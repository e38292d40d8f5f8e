/*
 * Copies the piece of the skin behind a control; the window overload only measures the client area
 * and leaves the source checks to the other.
 */
#include "SkinBackground.h"

bool CopySkinBackground(HWND control, HDC target, const SkinBackgroundSource& source) {
    RECT client{};
    if (!control || !GetClientRect(control, &client)) return false;
    return CopySkinBackground(SIZE{client.right - client.left, client.bottom - client.top}, target, source);
}

bool CopySkinBackground(SIZE size, HDC target, const SkinBackgroundSource& source) {
    if (!source.dc || !target) return false;
    return BitBlt(target, 0, 0, size.cx, size.cy, source.dc, source.origin.x, source.origin.y, SRCCOPY) != FALSE;
}
