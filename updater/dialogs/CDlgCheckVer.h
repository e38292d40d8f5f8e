#pragma once
#include <windows.h>

#include "CButtonEx.h"
#include "CCustomStatic.h"
#include "CPictureStatic.h"
#include "CVRUpdateDlgChildBase.h"

// The update check inside its frame: the status text, the progress bar and
// one button.
class CDlgCheckVer : public CVRUpdateDlgChildBase {
public:
    static constexpr UINT kTemplateId = 106;
    static constexpr int kButtonId = 1001;
    static constexpr int kProgressId = 1006;
    static constexpr int kStatusId = 1004;
    static constexpr int kLogoId = 1008;

    explicit CDlgCheckVer(HINSTANCE module = nullptr);

    void LayoutControls() override;
    void LoadTexts() override;

    CButtonEx button;
    CCustomStatic status;
    CPictureStatic logo;

protected:
    BOOL OnInitDialog() override;
};
