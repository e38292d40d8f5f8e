#pragma once
#include <windows.h>

#include "WinHandle.h"

// Another program may hold a file for a moment (someone reading a log, an
// editor, a virus scanner): an open that such a holder refuses is tried again
// for a while before it is given up. A reader that is only slow to let go
// (on a busy machine it can be held up in the middle of its read for far
// longer than the read takes) is waited out. A holder that outstays the wait
// keeps the file open: later opens of that file then wait only briefly for
// it, until one gets in, so such a holder costs each caller little.
constexpr DWORD kBusyFileWait = 1000;     // milliseconds
constexpr DWORD kBusyFileShortWait = 50;  // while a holder that outstayed the wait may still hold it

// CreateFileW with OPEN_ALWAYS (and flags); empty (with the last error set)
// when the file cannot be opened, or is still held by someone else after the wait.
WinHandle OpenFileWhenFree(const wchar_t* path, DWORD access, DWORD share, DWORD flags = 0);
