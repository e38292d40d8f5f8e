/*
 * Declares the frame that surrounds the version dialog, with its own close button, title and icon,
 * and the overrides that lay them out, fill in their texts and handle the frame's messages.
 */
#pragma once
#include <windows.h>

#include "CTRSButton.h"
#include "CTRSStatic.h"
#include "CVRUpdateDlgBase.h"

// The frame of the new version and its release notes.
class CVRUpdateDlgVerInfo : public CVRUpdateDlgBase {
public:
    static constexpr UINT kTemplateId = 105;
    static constexpr int kCloseButtonId = 1014;
    static constexpr int kTitleId = 1015;

    explicit CVRUpdateDlgVerInfo(HINSTANCE module = nullptr);

protected:
    void LayoutFrameControls() override;
    void LoadFrameTexts() override;
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    CTRSButton closeButton;
    CTRSStatic title;
    HICON icon;
};
