#include "CDlgDownload.h"

#include <commctrl.h>

#include <algorithm>
#include <utility>

#include "CVRUpdateDlgAskExit.h"
#include "CVRUpdateUtil.h"
#include "FrameMessages.h"
#include "UpdateLog.h"

namespace {
constexpr UINT kDownloadingText = 141, kReadyText = 142, kInstallText = 143, kCancelText = 138, kOkText = 139,
               kFailedText = 152, kRetryText = 153;
constexpr UINT kStartDelay = 200, kPollPeriod = 500;
constexpr wchar_t kWizardTitle[] = L"Veltrana Orvane - InstallShield Wizard";
constexpr wchar_t kLaunchFailed[] = L"Execution file was not exist";
constexpr wchar_t kLaunchFailedCaption[] = L"Error";
// Room beside the text of a widened "Install Now".
constexpr int kInstallTextPadding = 6;

void SetTextAndShow(CButtonEx& button, const std::wstring& text, bool show) {
    SetWindowTextW(button.GetSafeHwnd(), text.c_str());
    ShowWindow(button.GetSafeHwnd(), show ? SW_SHOW : SW_HIDE);
}
}  // namespace

CDlgDownload::CDlgDownload(CVRUpdateUtil* session, HINSTANCE module)
    : CVRUpdateDlgChildBase(kTemplateId, session, module) {}

BOOL CDlgDownload::OnInitDialog() {
    installButton.SubclassDlgItem(kInstallId, m_hWnd);
    readyCancelButton.SubclassDlgItem(kReadyCancelId, m_hWnd);
    okButton.SubclassDlgItem(kOkId, m_hWnd);
    retryButton.SubclassDlgItem(kRetryId, m_hWnd);
    cancelButton.SubclassDlgItem(kCancelId, m_hWnd);
    status.SubclassDlgItem(kStatusId, m_hWnd);
    logo.SubclassDlgItem(kLogoId, m_hWnd);
    CVRUpdateDlgChildBase::OnInitDialog();
    SetTimer(kStartTimer, kStartDelay);
    return TRUE;
}

void CDlgDownload::LayoutControls() {
    StyleTextStatic(&status, TextPointSize(), true, false, kTextColour);
    for (CButtonEx* button : {&installButton, &readyCancelButton, &okButton, &retryButton, &cancelButton})
        StyleButton(button, false, kButtonPoints, kTextColour);
    ShowLogo(logo);
    SendDlgItemMessageW(m_hWnd, kProgressId, PBM_SETRANGE32, 0, 100);
}

void CDlgDownload::LoadTexts() {
    status.SetText(Text(kDownloadingText));
    SetTextAndShow(installButton, Text(kInstallText), false);
    FitInstallButton();
    SetTextAndShow(readyCancelButton, Text(kCancelText), false);
    SetTextAndShow(okButton, Text(kOkText), false);
    SetTextAndShow(retryButton, Text(kRetryText), false);
    SetWindowTextW(cancelButton.GetSafeHwnd(), Text(kCancelText).c_str());
}

void CDlgDownload::FitInstallButton() {
    HWND button = installButton.GetSafeHwnd();
    if (!button) return;
    RECT rect{};
    GetWindowRect(button, &rect);
    MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
    const std::wstring text = Text(kInstallText);
    // Measured as the window's drawing context comes, without selecting the
    // button's font. The rule compares with the whole button, edge included:
    // in the button's own font a text that fills the room inside the edge
    // (French, or Japanese at 108 pixels in a 113-pixel button) is narrower
    // than the button and would never be widened. The context's own font is
    // the system font, wider than the button's; on Japanese Windows its
    // full-width characters are 16 pixels, so the Japanese text is widened.
    SIZE extent{};
    {
        WindowDc dc = GetWindowDc(button);
        if (!dc) return;
        GetTextExtentPoint32W(dc.Get(), text.c_str(), static_cast<int>(text.size()), &extent);
    }
    if (extent.cx < rect.right - rect.left) return;
    const int width = extent.cx + kInstallTextPadding;
    SetWindowPos(button, nullptr, rect.right - width, rect.top, width, rect.bottom - rect.top,
                 SWP_NOREDRAW | SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowTextW(button, text.c_str());
}

void CDlgDownload::Show(int id, bool show) { ShowWindow(GetDlgItem(m_hWnd, id), show ? SW_SHOW : SW_HIDE); }

void CDlgDownload::OnTimer(UINT_PTR id) {
    if (id == kStartTimer) {
        KillTimer(kStartTimer);
        if (session && session->DownLoadPackage())
            SetTimer(kPollTimer, kPollPeriod);
        else
            ShowFailed();
        return;
    }
    if (id != kPollTimer) return;
    if (!session) {
        KillTimer(kPollTimer);
        ShowFailed();
        return;
    }
    // The flag first: once it is set the counts are final, so a last report
    // that came between the reads cannot make a whole download look broken.
    const bool finished = DownloadFinished();
    const uint64_t downloaded = session->m_ullDownloaded.load();
    const uint64_t size = session->m_ullNewSize.load();
    if (finished) {
        KillTimer(kPollTimer);
        if (downloaded == size) {
            ShowReady();
        } else {
            // The service's counts disagree: say so, support cannot tell otherwise.
            WriteLog(L"Download ended with %llu of %llu bytes", static_cast<unsigned long long>(downloaded),
                     static_cast<unsigned long long>(size));
            ShowFailed();
        }
        return;
    }
    // Truncated toward zero; the bar clamps what lies outside 0 to 100, and an
    // announced size of 0 shows 0.
    const double percent = size == 0 ? 0.0 : static_cast<double>(downloaded) / static_cast<double>(size) * 100.0;
    SetProgressBar(kProgressId, static_cast<int>(std::min(percent, 1000.0)));
}

bool CDlgDownload::DownloadFinished() const { return session->m_bDownloadFinished.load() != FALSE; }

void CDlgDownload::ShowReady() {
    SetProgressBar(kProgressId, 100);
    status.SetText(Text(kReadyText));
    UpdateWindow(status.GetSafeHwnd());
    Show(kInstallId, true);
    Show(kReadyCancelId, true);
    Show(kCancelId, false);
}

void CDlgDownload::ShowFailed() {
    status.SetText(Text(kFailedText));
    UpdateWindow(status.GetSafeHwnd());
    SetProgressBar(kProgressId, 100);
    // "OK" and "Retry" take the places of "Install Now" and "Cancel".
    for (auto [from, to] : {std::pair{kOkId, kInstallId}, std::pair{kRetryId, kReadyCancelId}}) {
        RECT place{};
        GetWindowRect(GetDlgItem(m_hWnd, to), &place);
        MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&place), 2);
        SetWindowPos(GetDlgItem(m_hWnd, from), nullptr, place.left, place.top, place.right - place.left,
                     place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    for (int id : {kInstallId, kReadyCancelId, kProgressId, kCancelId}) Show(id, false);
    Show(kOkId, true);
    Show(kRetryId, true);
}

void CDlgDownload::Retry() {
    status.SetText(Text(kDownloadingText));
    UpdateWindow(status.GetSafeHwnd());
    SetProgressBar(kProgressId, 0);
    Show(kProgressId, true);
    Show(kInstallId, false);
    Show(kReadyCancelId, false);
    Show(kCancelId, true);
    Show(kOkId, false);
    Show(kRetryId, false);
    if (session) session->CleanDownloadPath();
    SetTimer(kStartTimer, kStartDelay);
}

void CDlgDownload::AskToCancel() {
    if (!Frame()) return;
    if (CVRUpdateDlgAskExit::Ask(Frame(), session, m_hResourceModule) != IDOK) return;
    SetProgressBar(kProgressId, 100);
    // Nothing more happens here while the frame waits for the stop: no
    // verdict on the download, no new one.
    KillTimer(kStartTimer);
    KillTimer(kPollTimer);
    LeaveWhenStopped(EngineJob::Download);
}

void CDlgDownload::OnFrameClose() { AskToCancel(); }

void CDlgDownload::StartInstallation() {
    if (!session) return;
    if (HWND wizard = FindWindowW(nullptr, kWizardTitle)) {
        ShowWindow(wizard, SW_SHOW);
        SetForegroundWindow(wizard);
    } else if (!session->LaunchElevator()) {
        MessageBoxW(m_hWnd, kLaunchFailed, kLaunchFailedCaption, MB_OK);
        return;
    }
    PostToFrame(UM_FRAME_OK);
}

LRESULT CDlgDownload::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            if (HIWORD(wParam) != BN_CLICKED) break;
            switch (LOWORD(wParam)) {
                case kInstallId: StartInstallation(); return 0;
                case kReadyCancelId:
                case kCancelId: AskToCancel(); return 0;
                case kOkId: PostToFrame(UM_FRAME_CANCEL); return 0;
                case kRetryId: Retry(); return 0;
                default: break;
            }
            break;
        case WM_DESTROY: {
            const LRESULT result = CVRUpdateDlgChildBase::WindowProc(message, wParam, lParam);
            KillTimer(kPollTimer);
            return result;
        }
        default: break;
    }
    return CVRUpdateDlgChildBase::WindowProc(message, wParam, lParam);
}
