/*
 * Runs the update check as a sequence of timers. The start timer launches the query once, the poll
 * timer watches the session's finished flag, and the result either ends the frame with OK or turns
 * the panel into a "no updates" message. The button and the frame's close share OnButton, whose
 * effect depends on updateFound and checkFinished. While the exit question is pending,
 * confirmingExit holds the result back.
 */
#include "CDlgCheckVer.h"

#include <commctrl.h>

#include "CVRUpdateDlgAskExit.h"
#include "CVRUpdateUtil.h"
#include "FrameMessages.h"

namespace {
constexpr UINT kCheckingText = 137, kCancelText = 138, kOkText = 139, kNoUpdatesText = 140;
constexpr UINT kStartDelay = 200, kPollPeriod = 500, kResumeDelay = 500;
}  // namespace

CDlgCheckVer::CDlgCheckVer(CVRUpdateUtil* session, HINSTANCE module)
    : CVRUpdateDlgChildBase(kTemplateId, session, module) {}

BOOL CDlgCheckVer::OnInitDialog() {
    button.SubclassDlgItem(kButtonId, m_hWnd);
    status.SubclassDlgItem(kStatusId, m_hWnd);
    logo.SubclassDlgItem(kLogoId, m_hWnd);
    // The members are attached before this call because LayoutControls and LoadTexts work through
    // them.
    CVRUpdateDlgChildBase::OnInitDialog();
    SetTimer(kStartTimer, kStartDelay);
    return TRUE;
}

void CDlgCheckVer::LayoutControls() {
    StyleTextStatic(&status, TextPointSize(), true, false, kTextColour);
    StyleButton(&button, false, kButtonPoints, kTextColour);
    ShowLogo(logo);
    SendDlgItemMessageW(m_hWnd, kProgressId, PBM_SETRANGE32, 0, 100);
}

void CDlgCheckVer::LoadTexts() {
    status.SetText(Text(kCheckingText));
    SetWindowTextW(button.GetSafeHwnd(), Text(kCancelText).c_str());
}

void CDlgCheckVer::OnTimer(UINT_PTR id) {
    switch (id) {
        case kStartTimer:
            // Windows timers repeat, so this one is stopped at its first tick to start the query
            // only once.
            KillTimer(kStartTimer);
            if (session && session->QueryVRSVer()) {
                SetTimer(kPollTimer, kPollPeriod);
                // A fixed halfway mark; the query's progress is not measured.
                SetProgressBar(kProgressId, 50);
            } else {
                // A query that could not start shows the same message as one that found nothing.
                ShowNoUpdates();
            }
            break;
        case kPollTimer:
            if (!session) {
                KillTimer(kPollTimer);
                ShowNoUpdates();
            } else if (!confirmingExit && session->m_bQueryFinished) {
                // Stopped before the result is handled, so that it is handled once.
                KillTimer(kPollTimer);
                if (session->IsNewVersionAvailable())
                    OnUpdateFound();
                else
                    ShowNoUpdates();
            }
            break;
        case kResumeTimer:
            KillTimer(kResumeTimer);
            confirmingExit = false;
            break;
        default: break;
    }
}

void CDlgCheckVer::ShowNoUpdates() {
    status.SetText(Text(kNoUpdatesText));
    UpdateWindow(status.GetSafeHwnd());
    SetWindowTextW(button.GetSafeHwnd(), Text(kOkText).c_str());
    SetProgressBar(kProgressId, 100);
    ShowWindow(GetDlgItem(m_hWnd, kProgressId), SW_HIDE);
    // From here on the button ends the frame with Cancel without asking.
    checkFinished = true;
}

void CDlgCheckVer::OnUpdateFound() {
    SetProgressBar(kProgressId, 100);
    // Set before OnButton, which then posts OK instead of opening the exit question.
    updateFound = true;
    OnButton();
}

void CDlgCheckVer::OnButton() {
    if (!Frame()) return;
    if (updateFound) {
        PostToFrame(UM_FRAME_OK);
    } else if (checkFinished) {
        PostToFrame(UM_FRAME_CANCEL);
    } else {
        // Set before the question opens, so a poll tick arriving meanwhile leaves the result
        // alone. If the query ends then and the user declines, the first poll tick after the
        // resume timer picks it up.
        confirmingExit = true;
        if (CVRUpdateDlgAskExit::Ask(Frame(), session, m_hResourceModule) == IDOK) {
            // Nothing more happens here while the frame waits for the stop.
            KillTimer(kStartTimer);
            KillTimer(kPollTimer);
            LeaveWhenStopped(EngineJob::Query);
        } else {
            // The query's end is acted on again 500 ms after the question.
            SetTimer(kResumeTimer, kResumeDelay);
        }
    }
}

void CDlgCheckVer::OnFrameClose() { OnButton(); }

LRESULT CDlgCheckVer::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            if (LOWORD(wParam) == kButtonId && HIWORD(wParam) == BN_CLICKED) {
                OnButton();
                return 0;
            }
            break;
        case WM_DESTROY: {
            // The base handles the message first; its result is kept and returned after the timers
            // are stopped.
            const LRESULT result = CVRUpdateDlgChildBase::WindowProc(message, wParam, lParam);
            KillTimer(kPollTimer);
            KillTimer(kResumeTimer);
            return result;
        }
        default: break;
    }
    return CVRUpdateDlgChildBase::WindowProc(message, wParam, lParam);
}
