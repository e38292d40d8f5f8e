/*
 * Declares a frame whose close button and title are members; the base keeps plain pointers to them
 * in its render list.
 */
#pragma once
#include <windows.h>

#include "CTRSButton.h"
#include "CTRSStatic.h"
#include "CVRUpdateDlgBase.h"

// The frame of the update check.
class CVRUpdateDlg : public CVRUpdateDlgBase {
public:
    static constexpr UINT kTemplateId = 102;
    static constexpr int kCloseButtonId = 1010;
    static constexpr int kTitleId = 1011;

    explicit CVRUpdateDlg(HINSTANCE module = nullptr);

protected:
    void LayoutFrameControls() override;
    void LoadFrameTexts() override;
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    CTRSButton closeButton;
    CTRSStatic title;
    // Comes from LoadIconW, which shares icons, so it must not be destroyed.
    HICON icon;
};
