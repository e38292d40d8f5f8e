#include "CImpersonateUser.h"

#include <wtsapi32.h>

CImpersonateUser::CImpersonateUser() {
    ProcessIdToSessionId(GetCurrentProcessId(), &m_dwSessionId);
    if (!WTSQueryUserToken(m_dwSessionId, &m_hToken)) {
        // A service session has no user of its own: act for the console's.
        m_hToken = nullptr;
        m_dwSessionId = WTSGetActiveConsoleSessionId();
        if (!WTSQueryUserToken(m_dwSessionId, &m_hToken)) {
            m_hToken = nullptr;
            return;
        }
    }
    if (ImpersonateLoggedOnUser(m_hToken)) m_bImpersonating = TRUE;
}

CImpersonateUser::~CImpersonateUser() {
    if (m_bImpersonating) RevertToSelf();
    if (m_hToken) CloseHandle(m_hToken);
    m_hToken = nullptr;
}
