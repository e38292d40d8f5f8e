#pragma once
#include <windows.h>

#include "CTRSButton.h"
#include "CTRSStatic.h"
#include "CVRUpdateDlgBase.h"

// Where a main frame's own controls sit, in client pixels.
struct MainFrameLayout {
    int closeButtonId;
    POINT closeButton;
    int titleId;
    POINT titlePosition;
    SIZE titleSize;
};

// What the check, version and download frames share: the close button whose
// command goes to the inner dialog, the title, and icon 128 as window icon.
class CVRUpdateMainFrame : public CVRUpdateDlgBase {
protected:
    CVRUpdateMainFrame(UINT templateId, const MainFrameLayout& layout, CVRUpdateUtil* session, HINSTANCE module);

    void LayoutFrameControls() override;
    void LoadFrameTexts() override;
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    CTRSButton closeButton;
    CTRSStatic title;
    HICON icon;

private:
    MainFrameLayout m_layout;
};
