/*
 * Offers a new version: it shows both version numbers and a page of release notes, and reports the
 * choice to the surrounding frame. The update button posts UM_FRAME_OK directly, whereas
 * cancelling, by button or through OnFrameClose, first passes the modal exit question in
 * AskToCancel. The browser control gets its site through a registered message answered in
 * WindowProc, and OnInitDialog starts the navigation only after the base class has initialised.
 */
#include "CDlgVerInfo.h"

#include <new>

#include "CCustomControlSite.h"
#include "CCustomOccManager.h"
#include "CVRUpdateDlgAskExit.h"
#include "CVRUpdateUtil.h"
#include "FrameMessages.h"
#include "ReleaseNoteDocument.h"
#include "UiLanguage.h"

namespace {
constexpr UINT kHeadlineText = 145, kVersionsText = 146, kUpdateText = 144, kCancelText = 138;
constexpr wchar_t kUnknownVersion[] = L"X.X.X.X";
}  // namespace

CDlgVerInfo::CDlgVerInfo(CVRUpdateUtil* session, HINSTANCE module)
    : CVRUpdateDlgChildBase(kTemplateId, session, module) {
    UseSkin(kPlace);
}

BOOL CDlgVerInfo::OnInitDialog() {
    updateButton.SubclassDlgItem(kUpdateId, m_hWnd);
    cancelButton.SubclassDlgItem(kCancelId, m_hWnd);
    logo.SubclassDlgItem(kLogoId, m_hWnd);
    headline.SubclassDlgItem(kHeadlineId, m_hWnd);
    versions.SubclassDlgItem(kVersionsId, m_hWnd);
    browser.SubclassDlgItem(kBrowserId, m_hWnd);
    const BOOL result = CVRUpdateDlgChildBase::OnInitDialog();

    const std::wstring page = ReleaseNotePath();
    // An empty path counts as missing without a file lookup. GetFileAttributesW also succeeds for
    // a directory, so that bit is tested too; in either case the browser is hidden.
    const DWORD attributes = page.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(page.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        browser.Navigate(page);
    else
        ShowWindow(browser.GetSafeHwnd(), SW_HIDE);
    return result;
}

std::wstring CDlgVerInfo::ReleaseNotePath() const { return GetReleaseNotePath(); }

LRESULT CDlgVerInfo::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Asked while the framework makes the dialog's controls: the site given
    // here takes the browser's border, menus and context menu away.
    static const UINT browseMessage = RegisterWindowMessageW(kVerInfoBrowseMessage);
    // The number is known only at run time, so it cannot be a case label and is compared on its
    // own.
    if (message == browseMessage) {
        auto* request = reinterpret_cast<SiteRequest*>(lParam);
        if (wParam != 1 || !request || !request->container) return 0;
        // With nothrow a failed allocation gives an empty site and the answer 0, not an exception
        // out of the window procedure.
        request->site.Reset(new (std::nothrow) CCustomControlSite(request->container));
        return request->site ? 1 : 0;
    }
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
            case kUpdateId: PostToFrame(UM_FRAME_OK); return 0;
            case kCancelId: AskToCancel(); return 0;
            default: break;
        }
    }
    return CVRUpdateDlgChildBase::WindowProc(message, wParam, lParam);
}

void CDlgVerInfo::LayoutControls() {
    StyleTextStatic(&headline, TextPointSize(), true, false, kTextColour);
    StyleTextStatic(&versions, TextPointSize(), true, false, kTextColour);
    StyleButton(&updateButton, false, kButtonPoints, kTextColour);
    StyleButton(&cancelButton, false, kButtonPoints, kTextColour);
    ShowLogo(logo);
}

std::wstring CDlgVerInfo::InstalledVersion() const {
    return session ? session->m_strCurrentVersion : std::wstring(kUnknownVersion);
}

std::wstring CDlgVerInfo::NewVersion() const {
    return session ? session->m_strNewVersion.Get() : std::wstring(kUnknownVersion);
}

void CDlgVerInfo::AskToCancel() {
    // Only Yes (IDOK, 1) cancels the update. Cancel (2) or a question that could not be shown (-1)
    // posts nothing, and without a frame nothing is asked.
    if (Frame() && CVRUpdateDlgAskExit::Ask(Frame(), session, m_hResourceModule) == IDOK) PostToFrame(UM_FRAME_CANCEL);
}

void CDlgVerInfo::OnFrameClose() { AskToCancel(); }

void CDlgVerInfo::LoadTexts() {
    headline.SetText(Text(kHeadlineText));
    versions.SetText(
        FillVersionQuestion(Text(kVersionsText), InstalledVersion(), NewVersion(), TextLanguage(m_hResourceModule)));
    SetWindowTextW(updateButton.GetSafeHwnd(), Text(kUpdateText).c_str());
    SetWindowTextW(cancelButton.GetSafeHwnd(), Text(kCancelText).c_str());
}
