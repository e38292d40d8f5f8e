#pragma once
#include <windows.h>

#include "CButtonEx.h"
#include "CCustomStatic.h"
#include "CExplorer1.h"
#include "CPictureStatic.h"
#include "CVRUpdateDlgChildBase.h"

// The new version inside its frame: the headline, the question with both
// versions, "Update Now" and "Cancel".
class CDlgVerInfo : public CVRUpdateDlgChildBase {
public:
    static constexpr UINT kTemplateId = 107;
    // The larger panel, with the box for the notes.
    static constexpr SkinPlace kPlace{130, 37, 65, 42, 62};
    static constexpr int kUpdateId = 1016;
    static constexpr int kCancelId = 1017;
    static constexpr int kLogoId = 1020;
    static constexpr int kHeadlineId = 1021;
    static constexpr int kVersionsId = 1022;
    static constexpr int kBrowserId = 1030;
    // Where it lies in its frame's picture; the frame places it by the same.

    explicit CDlgVerInfo(CVRUpdateUtil* session, HINSTANCE module = nullptr);

    void LayoutControls() override;
    void LoadTexts() override;
    // As "Cancel": the exit question decides.
    void OnFrameClose() override;

    CButtonEx updateButton;
    CButtonEx cancelButton;
    CPictureStatic logo;
    CCustomStatic headline;
    CCustomStatic versions;
    // The release notes; hidden when their page is missing.
    CExplorer1 browser;

protected:
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The release-notes page the browser shows.
    virtual std::wstring ReleaseNotePath() const;
    // The installed and the new version as the question shows them.
    virtual std::wstring InstalledVersion() const;
    virtual std::wstring NewVersion() const;

private:
    // "Cancel" and the close button: the exit question decides.
    void AskToCancel();
};
