#include "GdiplusSession.h"

#include "FailureLog.h"

GdiplusSession::GdiplusSession() : GdiplusSession(Gdiplus::GdiplusStartupInput()) {}

GdiplusSession::GdiplusSession(const Gdiplus::GdiplusStartupInput& input) {
    m_status = Gdiplus::GdiplusStartup(m_token.Out(), &input, nullptr);
    if (m_status == Gdiplus::Ok) return;
    // Whatever a failed start left in the token is no session to shut down.
    m_token.Detach();
    LogFailureStatus(L"GdiplusStartup", static_cast<int>(m_status));
}
