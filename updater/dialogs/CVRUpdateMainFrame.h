#pragma once
#include <windows.h>

#include <optional>

#include "CTRSButton.h"
#include "CTRSStatic.h"
#include "CVRUpdateDlgBase.h"
#include "EngineMessages.h"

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
// The frame on the screen listens to the session's engine; once the user has
// left while a job runs, it waits for the job's stop without waiting: input
// is discarded, messages are answered, and the end of the job's thread or
// the stop's grace (a timer) ends the frame.
class CVRUpdateMainFrame : public CVRUpdateDlgBase {
protected:
    CVRUpdateMainFrame(UINT templateId, const MainFrameLayout& layout, CVRUpdateUtil* session, HINSTANCE module);

    void LayoutFrameControls() override;
    void LoadFrameTexts() override;
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool PreTranslateMessage(MSG& message) override;
    void OnTimer(UINT_PTR id) override;

    CTRSButton closeButton;
    CTRSStatic title;
    HICON icon;

private:
    void CancelWhenStopped(EngineJob job, bool threadLeft);
    void EndStopWait();

    MainFrameLayout m_layout;
    // The job whose stop the frame waits for, while it waits.
    std::optional<EngineJob> m_stopping;
    static constexpr UINT_PTR kStopGraceTimer = 200;
};
