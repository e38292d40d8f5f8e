#pragma once
#include <windows.h>

// Posted by an inner dialog to end its frame's modal run; parameters unused.
constexpr UINT UM_FRAME_CANCEL = WM_USER + 3;
constexpr UINT UM_FRAME_OK = WM_USER + 4;
// Sent by an inner dialog once the user chose to leave and a job's stop was
// asked for: the frame ends with Cancel when the job's thread has ended or
// the stop's grace has run out, answering its messages meanwhile.
// wParam: the EngineJob; lParam: nonzero when a thread is left to end.
constexpr UINT UM_FRAME_CANCEL_WHEN_STOPPED = WM_USER + 5;
