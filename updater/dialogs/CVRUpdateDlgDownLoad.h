/*
 * Declares the frame that surrounds the download dialog, with its own close button, title and
 * icon, and the overrides that lay them out, fill in their texts and handle the frame's messages.
 */
#pragma once
#include <windows.h>

#include "CTRSButton.h"
#include "CTRSStatic.h"
#include "CVRUpdateDlgBase.h"

// The frame of the download and installation.
class CVRUpdateDlgDownLoad : public CVRUpdateDlgBase {
public:
    static constexpr UINT kTemplateId = 103;
    static constexpr int kCloseButtonId = 1012;
    static constexpr int kTitleId = 1013;

    explicit CVRUpdateDlgDownLoad(HINSTANCE module = nullptr);

protected:
    void LayoutFrameControls() override;
    void LoadFrameTexts() override;
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    CTRSButton closeButton;
    CTRSStatic title;
    HICON icon;
};
