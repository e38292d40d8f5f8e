/*
 * Runs a main frame from the binding of its controls to a close that may have to wait for a job.
 * The close button's click goes to the inner dialog, and a wait begins with
 * UM_FRAME_CANCEL_WHEN_STOPPED. From then on m_stopping holds the job until UM_JOB_ENDED names it
 * or the grace timer fires; both ways end in EndStopWait.
 */
#include "CVRUpdateMainFrame.h"

#include "CVRUpdateUtil.h"

namespace {
// What a user does to a window: discarded while the frame waits for a stop.
bool IsInput(UINT message) {
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) || (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK);
}
}  // namespace

CVRUpdateMainFrame::CVRUpdateMainFrame(UINT templateId, const MainFrameLayout& layout, CVRUpdateUtil* session,
                                       HINSTANCE module)
    : CVRUpdateDlgBase(templateId, session, nullptr, module), icon(LoadFrameIcon()), m_layout(layout) {}

void CVRUpdateMainFrame::LayoutFrameControls() {
    LayoutCloseButton(closeButton, m_layout.closeButton.x, m_layout.closeButton.y);
    LayoutTitle(title, m_layout.titlePosition.x, m_layout.titlePosition.y, m_layout.titleSize.cx,
                m_layout.titleSize.cy);
}

void CVRUpdateMainFrame::LoadFrameTexts() { LoadTitleText(title); }

BOOL CVRUpdateMainFrame::OnInitDialog() {
    BindFrameControls(&closeButton, m_layout.closeButtonId, title, m_layout.titleId);
    const BOOL result = CVRUpdateDlgBase::OnInitDialog();
    SetFrameIcon(icon);
    // Registered last, so that the session's messages meet a frame whose controls are bound and
    // initialised.
    if (session) session->SetListener(m_hWnd);
    return result;
}

void CVRUpdateMainFrame::CancelWhenStopped(EngineJob job, bool threadLeft) {
    // The thread may have ended between the stop and this message: its
    // UM_JOB_ENDED is then on its way, but the frame need not wait for it.
    if (!session || !threadLeft || !session->JobBusy(job)) {
        OnCancel();
        return;
    }
    m_stopping = job;
    SetTimer(kStopGraceTimer, session->StopGrace());
}

void CVRUpdateMainFrame::EndStopWait() {
    KillTimer(kStopGraceTimer);
    m_stopping.reset();
    OnCancel();
}

void CVRUpdateMainFrame::OnTimer(UINT_PTR id) {
    // KillTimer does not remove a WM_TIMER already in the queue; such a late one finds m_stopping
    // empty and goes to the base instead of cancelling twice.
    if (id != kStopGraceTimer || !m_stopping) {
        CVRUpdateDlgBase::OnTimer(id);
        return;
    }
    // Must precede EndStopWait, which empties m_stopping.
    if (session) session->StopGraceOver(*m_stopping);
    EndStopWait();
}

bool CVRUpdateMainFrame::PreTranslateMessage(MSG& message) {
    if (m_stopping && IsInput(message.message)) return true;
    return CVRUpdateDlgBase::PreTranslateMessage(message);
}

LRESULT CVRUpdateMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            if (LOWORD(wParam) != m_layout.closeButtonId || HIWORD(wParam) != BN_CLICKED) break;
            if (!m_stopping) OnCloseButton();
            return 0;
        case UM_FRAME_CANCEL_WHEN_STOPPED: CancelWhenStopped(static_cast<EngineJob>(wParam), lParam != 0); return 0;
        case UM_JOB_ENDED:
            // The end of a job other than the awaited one leaves the wait running.
            if (m_stopping && *m_stopping == static_cast<EngineJob>(wParam)) EndStopWait();
            return 0;
        case WM_DESTROY:
            KillTimer(kStopGraceTimer);
            if (session) session->RemoveListener(m_hWnd);
            break;
        default: break;
    }
    return CVRUpdateDlgBase::WindowProc(message, wParam, lParam);
}
