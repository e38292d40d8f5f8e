/*
 * A CVRUpdateMainFrame with a template and control ids of its own, which supplies the frame's
 * content through the CreateInnerDialog override.
 */
#pragma once
#include <windows.h>

#include "CVRUpdateMainFrame.h"

// The frame of the download and installation.
class CVRUpdateDlgDownLoad : public CVRUpdateMainFrame {
public:
    static constexpr UINT kTemplateId = 103;
    static constexpr int kCloseButtonId = 1012;
    static constexpr int kTitleId = 1013;

    explicit CVRUpdateDlgDownLoad(CVRUpdateUtil* session, HINSTANCE module = nullptr);

protected:
    void CreateInnerDialog() override;
};
