#pragma once
#include <windows.h>

#include "WinHandle.h"

// For the lifetime of the object, the calling thread acts for the user logged
// on to the updater's Windows session (or, failing that, the console session).
// Needs the LocalSystem account on Windows; otherwise it does nothing.
class CImpersonateUser {
public:
    CImpersonateUser();
    virtual ~CImpersonateUser();
    CImpersonateUser(const CImpersonateUser&) = delete;
    CImpersonateUser& operator=(const CImpersonateUser&) = delete;

    bool IsImpersonating() const { return m_bImpersonating != FALSE; }
    DWORD GetSessionId() const { return m_dwSessionId; }

    // How a session user's token is asked for: WTSQueryUserToken, unless a
    // test puts in the refusal (error 1314) that an updater without the
    // LocalSystem account meets on Windows, where Wine hands the token to
    // anyone. Returns the query it replaces; null puts WTSQueryUserToken back.
    using TokenQuery = BOOL(WINAPI*)(ULONG session, PHANDLE token);
    static TokenQuery SetTokenQuery(TokenQuery query);

private:
    BOOL m_bImpersonating = FALSE;
    DWORD m_dwSessionId = 0;
    WinHandle m_hToken;
};
