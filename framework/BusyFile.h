#pragma once
#include <windows.h>

#include "WinHandle.h"

// Another program may hold a file for a moment (someone reading a log, an
// editor, a virus scanner): an open that such a holder refuses is tried again
// for a short, bounded time before it is given up. A holder that stays longer
// costs the caller at most that time.
constexpr DWORD kBusyFileWait = 50;  // milliseconds

// CreateFileW with OPEN_ALWAYS; empty (with the last error set) when the file
// cannot be opened, or is still held by someone else after `wait`.
WinHandle OpenFileWhenFree(const wchar_t* path, DWORD access, DWORD share, DWORD wait = kBusyFileWait);
