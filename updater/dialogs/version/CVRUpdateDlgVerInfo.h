#pragma once
#include <windows.h>

#include "CVRUpdateMainFrame.h"

// The frame of the new version and its release notes.
class CVRUpdateDlgVerInfo : public CVRUpdateMainFrame {
public:
    static constexpr UINT kTemplateId = 105;
    static constexpr int kCloseButtonId = 1014;
    static constexpr int kTitleId = 1015;

    explicit CVRUpdateDlgVerInfo(CVRUpdateUtil* session, HINSTANCE module = nullptr);

protected:
    void CreateInnerDialog() override;
};
