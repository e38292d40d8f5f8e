#pragma once
#include <windows.h>

#include "CButtonEx.h"
#include "CCustomStatic.h"
#include "CVRUpdateDlgChildBase.h"

// The exit question inside its frame: "Yes" and "Cancel" end the frame with
// OK and Cancel; what follows is the asking dialog's business.
class CDlgAskExit : public CVRUpdateDlgChildBase {
public:
    static constexpr UINT kTemplateId = 109;
    // The shorter panel.
    static constexpr SkinPlace kPlace{131, 33, 50, 30, 60};
    static constexpr int kQuestionId = 1024;
    static constexpr int kYesId = 1027;
    static constexpr int kCancelId = 1026;

    explicit CDlgAskExit(CVRUpdateUtil* session, HINSTANCE module = nullptr);

    void LayoutControls() override;
    void LoadTexts() override;

    CCustomStatic question;
    CButtonEx yesButton;
    CButtonEx cancelButton;

protected:
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};
