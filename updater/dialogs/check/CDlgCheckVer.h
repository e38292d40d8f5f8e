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
    static constexpr SkinPlace kPlace = kPanelSkin;
    static constexpr int kButtonId = 1001;
    static constexpr int kProgressId = 1006;
    static constexpr int kStatusId = 1004;
    static constexpr int kLogoId = 1008;

    explicit CDlgCheckVer(CVRUpdateUtil* session, HINSTANCE module = nullptr);

    void LayoutControls() override;
    void LoadTexts() override;

    void OnFrameClose() override;

    CButtonEx button;
    CCustomStatic status;
    CPictureStatic logo;
    // The query reported a newer version; the frame is being ended with OK.
    bool updateFound = false;
    // The query ended without a newer version (or never started).
    bool checkFinished = false;
    // The exit question is open, or was declined less than 500 ms ago: the
    // end of the query waits.
    bool confirmingExit = false;

    static constexpr UINT_PTR kStartTimer = 100;
    static constexpr UINT_PTR kPollTimer = 101;
    static constexpr UINT_PTR kResumeTimer = 102;

protected:
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT_PTR id) override;

private:
    void OnButton();
    void ShowNoUpdates();
    void OnUpdateFound();
};
