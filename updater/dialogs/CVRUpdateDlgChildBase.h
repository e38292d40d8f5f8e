#pragma once
#include <windows.h>

#include "CDialogExt.h"

class CVRUpdateUtil;

// Base of the inner dialogs: the opaque popup that a frame places over the
// inner area of its skin and that carries the working controls. Keys are
// discarded so that the controls react to the mouse only.
class CVRUpdateDlgChildBase : public CDialogExt {
public:
    explicit CVRUpdateDlgChildBase(UINT templateId, HINSTANCE module = nullptr);

    // The frame's close button was pressed; what happens is this dialog's call.
    virtual void OnFrameClose();
    virtual void LayoutControls() = 0;
    virtual void LoadTexts() = 0;

    bool PreTranslateMessage(MSG& message) override;

    int innerMarginLeft = 33;
    int innerMarginTop = 50;
    int innerMarginRight = 30;
    int innerMarginBottom = 60;
    WORD skinImageId = 129;
    // Set by the frame before the dialog is created; not owned, may be empty.
    CVRUpdateUtil* session = nullptr;
};

// Key-down and system-key-down messages never reach the updater's dialogs:
// no Escape, Enter, Space or Alt+F4.
bool IsDiscardedKeyMessage(const MSG& message);
