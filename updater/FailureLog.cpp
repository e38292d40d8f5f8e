/*
 * Words the error codes of failed steps as lines for WriteLog; Succeeded wraps a call and logs
 * only when it fails.
 */
#include "FailureLog.h"

#include "UpdateLog.h"

void LogFailure(const wchar_t* step, DWORD error) {
    // The entry's own Err field shows the same code.
    SetLastError(error);
    WriteLog(L"%s failed, error %u", step, error);
}

void LogFailureHr(const wchar_t* step, HRESULT result) {
    // Taken as unsigned, E_FAIL shows as 0x80004005.
    WriteLog(L"%s failed, error 0x%08X", step, static_cast<unsigned>(result));
}

void LogFailureStatus(const wchar_t* step, int status) { WriteLog(L"%s failed, status %d", step, status); }

bool Succeeded(BOOL result, const wchar_t* step) {
    if (!result) LogFailure(step, GetLastError());
    return result != FALSE;
}
