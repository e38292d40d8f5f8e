/*
 * Registers the updater's window class as a renamed copy of the standard dialog class, keeping its
 * window procedure and extra window bytes.
 */
#include "UpdateWindowClass.h"

ATOM RegisterUpdateWindowClass(HINSTANCE instance) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    // "#32770" is the standard dialog class (atom 32770).
    if (!GetClassInfoExW(nullptr, MAKEINTRESOURCEW(32770), &windowClass)) return 0;
    windowClass.style &= ~static_cast<UINT>(CS_SAVEBITS);
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kUpdateWindowClass;
    return RegisterClassExW(&windowClass);
}
