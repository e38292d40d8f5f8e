/*
 * Shows a headline and a question naming the installed and the new version, with buttons to update
 * or cancel. LoadTexts builds the question from a resource text and the results of
 * InstalledVersion and NewVersion.
 */
#include "CDlgVerInfo.h"

#include "UiLanguage.h"

namespace {
constexpr UINT kHeadlineText = 145, kVersionsText = 146, kUpdateText = 144, kCancelText = 138;
constexpr wchar_t kUnknownVersion[] = L"X.X.X.X";
}  // namespace

CDlgVerInfo::CDlgVerInfo(HINSTANCE module) : CVRUpdateDlgChildBase(kTemplateId, module) {
    // These are base members, so they are assigned in the body, after the base constructor has
    // run.
    skinImageId = 130;
    innerMarginLeft = 37;
    innerMarginTop = 65;
    innerMarginRight = 42;
    innerMarginBottom = 62;
}

BOOL CDlgVerInfo::OnInitDialog() {
    updateButton.SubclassDlgItem(kUpdateId, m_hWnd);
    cancelButton.SubclassDlgItem(kCancelId, m_hWnd);
    logo.SubclassDlgItem(kLogoId, m_hWnd);
    headline.SubclassDlgItem(kHeadlineId, m_hWnd);
    versions.SubclassDlgItem(kVersionsId, m_hWnd);
    return CVRUpdateDlgChildBase::OnInitDialog();
}

void CDlgVerInfo::LayoutControls() {
    StyleTextStatic(&headline, TextPointSize(), true, false, kTextColour);
    StyleTextStatic(&versions, TextPointSize(), true, false, kTextColour);
    StyleButton(&updateButton, false, kButtonPoints, kTextColour);
    StyleButton(&cancelButton, false, kButtonPoints, kTextColour);
    ShowLogo(logo);
}

// Gives the fixed placeholder; no version is looked up here.
std::wstring CDlgVerInfo::InstalledVersion() const { return kUnknownVersion; }

std::wstring CDlgVerInfo::NewVersion() const { return kUnknownVersion; }

void CDlgVerInfo::LoadTexts() {
    headline.SetText(Text(kHeadlineText));
    // The user's interface language goes along with the pattern and both versions, so the filling
    // can depend on it.
    versions.SetText(
        FillVersionQuestion(Text(kVersionsText), InstalledVersion(), NewVersion(), UserUiPrimaryLanguage()));
    SetWindowTextW(updateButton.GetSafeHwnd(), Text(kUpdateText).c_str());
    SetWindowTextW(cancelButton.GetSafeHwnd(), Text(kCancelText).c_str());
}
