#pragma once
#include <windows.h>

// Posted by an inner dialog to end its frame's modal run; parameters unused.
constexpr UINT UM_FRAME_CANCEL = WM_USER + 3;
constexpr UINT UM_FRAME_OK = WM_USER + 4;
