#pragma once
#include <windows.h>

#include "CTRSStatic.h"
#include "CVRUpdateDlgBase.h"

// The frame of the exit question: the shorter panel over the top-left corner
// of the frame that asks (its owner), not centred, not draggable, no close
// button and no icon of its own.
class CVRUpdateDlgAskExit : public CVRUpdateDlgBase {
public:
    static constexpr UINT kTemplateId = 108;
    static constexpr int kTitleId = 1023;

    CVRUpdateDlgAskExit(HWND owner, CVRUpdateUtil* session, HINSTANCE module = nullptr);

    // Runs the exit question over the frame that asks: 1 (Yes), 2 (Cancel),
    // -1 when it could not be shown. Without a frame there is nobody to ask: -1.
    static INT_PTR Ask(HWND frame, CVRUpdateUtil* session, HINSTANCE module);

protected:
    void LayoutFrameControls() override;
    void LoadFrameTexts() override;
    void CreateInnerDialog() override;
    BOOL OnInitDialog() override;

    CTRSStatic title;
};
