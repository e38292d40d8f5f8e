#pragma once
#include <windows.h>

// What the engine tells the window that listens to it (the frame on the
// screen); posted, never sent, so that no worker waits for the UI thread.

// The session's two jobs, as the messages name them.
enum class EngineJob : WPARAM { Query = 0, Download = 1 };

// A job's thread has ended, whatever its outcome; wParam: the EngineJob.
// It is the thread's last act, so whoever waits for the end of a stop
// needs nothing else.
constexpr UINT UM_JOB_ENDED = WM_APP + 1;
