#pragma once
#include <windows.h>

// Where a control's background lies in its dialog's skin picture: the
// dialog's drawing context (owned by the dialog) and a point in it.
struct SkinBackgroundSource {
    HDC dc = nullptr;
    POINT origin{};
};

// Copies (no blending) a rectangle of the control's client size from the
// source point to the target at 0, 0. False without a source or on failure.
bool CopySkinBackground(HWND control, HDC target, const SkinBackgroundSource& source);
bool CopySkinBackground(SIZE size, HDC target, const SkinBackgroundSource& source);
