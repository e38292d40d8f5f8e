/*
 * Declares the frame that hosts the check dialog, overriding only the creation of the inner dialog
 * and the message handling.
 */
#pragma once
#include <windows.h>

#include "CVRUpdateMainFrame.h"

// The frame of the update check.
class CVRUpdateDlg : public CVRUpdateMainFrame {
public:
    static constexpr UINT kTemplateId = 102;
    static constexpr int kCloseButtonId = 1010;
    static constexpr int kTitleId = 1011;

    explicit CVRUpdateDlg(CVRUpdateUtil* session, HINSTANCE module = nullptr);

protected:
    void CreateInnerDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};
