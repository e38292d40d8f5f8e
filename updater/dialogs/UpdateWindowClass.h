#pragma once
#include <windows.h>

// The window class of the updater's top-level dialogs: the standard dialog
// class under the name "VeltranaOrvaneUpdate", without CS_SAVEBITS. The frame
// templates name it, and a second start finds a running updater by it.
inline constexpr wchar_t kUpdateWindowClass[] = L"VeltranaOrvaneUpdate";

// Registers the class for the module; the result is not needed by the
// start-up, which goes on either way.
ATOM RegisterUpdateWindowClass(HINSTANCE instance);
