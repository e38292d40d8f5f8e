/*
 * Lends the calling thread a logged-on user's identity: the constructor obtains a token and
 * impersonates, the destructor reverts, so both must run on the same thread.
 */
#include "CImpersonateUser.h"

#include <wtsapi32.h>

#include <atomic>

namespace {
std::atomic<CImpersonateUser::TokenQuery> g_tokenQuery{&WTSQueryUserToken};
}  // namespace

CImpersonateUser::TokenQuery CImpersonateUser::SetTokenQuery(TokenQuery query) {
    return g_tokenQuery.exchange(query ? query : &WTSQueryUserToken);
}

CImpersonateUser::CImpersonateUser() {
    // Loaded once, so both attempts below use the same query even if SetTokenQuery swaps it
    // meanwhile.
    const TokenQuery queryUserToken = g_tokenQuery.load();
    ProcessIdToSessionId(GetCurrentProcessId(), &m_dwSessionId);
    if (!queryUserToken(m_dwSessionId, m_hToken.Out())) {
        // A service session has no user of its own: act for the console's.
        m_hToken.Detach();
        m_dwSessionId = WTSGetActiveConsoleSessionId();
        if (!queryUserToken(m_dwSessionId, m_hToken.Out())) {
            m_hToken.Detach();
            // The session id stays the console's here, although nobody is impersonated.
            return;
        }
    }
    if (ImpersonateLoggedOnUser(m_hToken.Get())) m_bImpersonating = TRUE;
}

CImpersonateUser::~CImpersonateUser() {
    if (m_bImpersonating) RevertToSelf();
}
