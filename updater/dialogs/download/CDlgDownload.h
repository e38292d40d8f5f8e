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
    static constexpr SkinPlace kPlace = kPanelSkin;
    static constexpr int kInstallId = 1002;
    static constexpr int kReadyCancelId = 1003;
    static constexpr int kStatusId = 1005;
    static constexpr int kProgressId = 1007;
    static constexpr int kLogoId = 1009;
    static constexpr int kOkId = 1028;
    static constexpr int kRetryId = 1029;
    static constexpr int kCancelId = 1031;

    explicit CDlgDownload(CVRUpdateUtil* session, HINSTANCE module = nullptr);

    void LayoutControls() override;
    void LoadTexts() override;
    // As "Cancel": the exit question decides, in every state.
    void OnFrameClose() override;

    CButtonEx installButton;
    CButtonEx readyCancelButton;
    CButtonEx okButton;
    CButtonEx retryButton;
    CButtonEx cancelButton;
    CCustomStatic status;
    CPictureStatic logo;

    static constexpr UINT_PTR kStartTimer = 100;
    static constexpr UINT_PTR kPollTimer = 101;

protected:
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT_PTR id) override;
    // "Install Now": the installer's wizard brought forward, or the installer
    // started; the dialog stays when neither works.
    virtual void StartInstallation();
    // Whether the download thread has ended (read before the byte counts).
    virtual bool DownloadFinished() const;

private:
    // "Install Now" grows to the left when its text does not fit.
    void FitInstallButton();
    void ShowReady();
    void ShowFailed();
    void Retry();
    void AskToCancel();
    void Show(int id, bool show);
};
