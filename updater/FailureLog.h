#pragma once
#include <windows.h>

// A failed step on a line of its own in Update.log, with the system's error
// code, so that support staff can tell one cause from another:
//   "<step> failed, error <code>"     (a Win32 error, decimal)
//   "<step> failed, error 0x<hex>"    (an HRESULT)
//   "<step> failed, status <n>"       (a status of a library of its own, GDI+)
// One line per failure: where a failure already has a line of its own words
// (those the log's readers know, with the code in its Err field), these are
// not called for it as well.
void LogFailure(const wchar_t* step, DWORD error);
void LogFailureHr(const wchar_t* step, HRESULT result);
// The entry's Err field keeps the thread's code: the one a status of
// "Win32 error" refers to.
void LogFailureStatus(const wchar_t* step, int status);

// For calls that report success as BOOL and the cause through GetLastError:
// logs the failure (once) and hands the result on. The last error is kept.
bool Succeeded(BOOL result, const wchar_t* step);
