#pragma once
#include <windows.h>

#include "CButtonEx.h"
#include "CCustomStatic.h"
#include "CPictureStatic.h"
#include "CVRUpdateDlgChildBase.h"

// The download and installation inside its frame: the status text, the
// progress bar, the centred "Cancel" while downloading, "Install Now" and
// "Cancel" when ready, "OK" and "Retry" after a failure.
class CDlgDownload : public CVRUpdateDlgChildBase {
public:
    static constexpr UINT kTemplateId = 104;
    static constexpr int kInstallId = 1002;
    static constexpr int kReadyCancelId = 1003;
    static constexpr int kStatusId = 1005;
    static constexpr int kProgressId = 1007;
    static constexpr int kLogoId = 1009;
    static constexpr int kOkId = 1028;
    static constexpr int kRetryId = 1029;
    static constexpr int kCancelId = 1031;

    explicit CDlgDownload(HINSTANCE module = nullptr);

    void LayoutControls() override;
    void LoadTexts() override;

    CButtonEx installButton;
    CButtonEx readyCancelButton;
    CButtonEx okButton;
    CButtonEx retryButton;
    CButtonEx cancelButton;
    CCustomStatic status;
    CPictureStatic logo;

protected:
    BOOL OnInitDialog() override;

private:
    // "Install Now" grows to the left when its text does not fit.
    void FitInstallButton();
};
