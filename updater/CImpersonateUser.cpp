#include "CImpersonateUser.h"

#include <wtsapi32.h>

CImpersonateUser::CImpersonateUser() {
    ProcessIdToSessionId(GetCurrentProcessId(), &m_dwSessionId);
    if (!WTSQueryUserToken(m_dwSessionId, m_hToken.Out())) {
        // A service session has no user of its own: act for the console's.
        m_hToken.Detach();
        m_dwSessionId = WTSGetActiveConsoleSessionId();
        if (!WTSQueryUserToken(m_dwSessionId, m_hToken.Out())) {
            m_hToken.Detach();
            return;
        }
    }
    if (ImpersonateLoggedOnUser(m_hToken.Get())) m_bImpersonating = TRUE;
}

CImpersonateUser::~CImpersonateUser() {
    if (m_bImpersonating) RevertToSelf();
}
