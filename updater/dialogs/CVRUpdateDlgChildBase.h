#pragma once
#include <windows.h>

#include <memory>
#include <string>

#include "CDialogExt.h"
#include "DibSurface.h"
#include "EngineMessages.h"
#include "GdiplusInclude.h"
#include "SkinPlace.h"

class CButtonEx;
class CCustomStatic;
class CPictureStatic;
class CVRUpdateUtil;

// Base of the inner dialogs: the opaque popup that a frame places over the
// inner area of its skin and that carries the working controls. It paints
// its background from the frame's picture, so frame and inner dialog look
// like one window, and styles its texts and buttons alike. Keys are
// discarded so that the controls react to the mouse only.
class CVRUpdateDlgChildBase : public CDialogExt {
public:
    // The session is not owned and may be null (no session: nothing to run).
    CVRUpdateDlgChildBase(UINT templateId, CVRUpdateUtil* session, HINSTANCE module = nullptr);
    ~CVRUpdateDlgChildBase() override;

    // The frame's close button was pressed; what happens is this dialog's call.
    virtual void OnFrameClose();
    virtual void LayoutControls() = 0;
    virtual void LoadTexts() = 0;
    virtual float TextPointSize();
    virtual void StyleTextStatic(CCustomStatic* text, float pointSize, bool bold, bool centred, Gdiplus::ARGB colour);
    virtual void StyleButton(CButtonEx* button, bool bold, float pointSize, Gdiplus::ARGB colour);

    bool PreTranslateMessage(MSG& message) override;

    int innerMarginLeft = kPanelSkin.marginLeft;
    int innerMarginTop = kPanelSkin.marginTop;
    int innerMarginRight = kPanelSkin.marginRight;
    int innerMarginBottom = kPanelSkin.marginBottom;
    std::wstring fontFace;
    WORD skinImageId = kPanelSkin.skinImageId;

protected:
    // The whole skin picture at its own size, drawn on by nobody else; null
    // when it could not be loaded. The controls borrow it for their background.
    HDC SkinDc() const { return skinBitmap ? skinBitmap->Dc() : nullptr; }

    // The update session the dialog works with; not owned, may be null.
    CVRUpdateUtil* const session;

    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The skin and the margins of the frame, when it is not the check or download frame.
    void UseSkin(const SkinPlace& place);
    // The dialog's logo: picture 132 over the piece of the skin behind it.
    void ShowLogo(CPictureStatic& picture);
    // A text of the program's string tables in the user's UI language.
    std::wstring Text(UINT id) const;
    // Moves the progress bar and shows the new position at once.
    void SetProgressBar(int id, int percent);
    // Ends the frame (the owner) through its message; never directly.
    void PostToFrame(UINT message);
    // Takes the frame, and this dialog with it, off the screen once the user
    // has chosen to leave: the stop that follows may wait seconds for the
    // service, and a window on the screen whose thread waits answers nothing
    // (the system calls it hung after 5 s and offers to end the program).
    void LeaveScreen();
    // After a confirmed exit: off the screen, the job asked to stop (which
    // returns at once), and the frame ended with Cancel, at once when no
    // thread is left to end, else by the frame once the job's thread has
    // ended or the stop's grace has run out.
    void LeaveWhenStopped(EngineJob job);
    HWND Frame() const;

    static constexpr Gdiplus::ARGB kTextColour = 0xFF727272;
    static constexpr float kButtonPoints = 9.0f;

private:
    std::unique_ptr<DibSurface> skinBitmap;

    void LoadSkin();
    // The control's place in the skin picture, from the screen positions.
    POINT SkinOrigin(HWND control, int extraTop = 0) const;
};

// Key-down and system-key-down messages never reach the updater's dialogs:
// no Escape, Enter, Space or Alt+F4.
bool IsDiscardedKeyMessage(const MSG& message);
