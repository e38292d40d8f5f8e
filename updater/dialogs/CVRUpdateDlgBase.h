#pragma once
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CDialogExt.h"
#include "CVRUpdateDlgChildBase.h"
#include "DibSurface.h"
#include "FrameMessages.h"
#include "IRenderListener.h"
#include "PngResource.h"
#include "SkinPlace.h"

class CTRSButton;
class CTRSStatic;
class CTRSWnd;
class CVRUpdateUtil;

// A skinned frame: a borderless layered dialog whose whole look is one PNG
// with per-pixel alpha, carrying a close button and a title drawn into that
// picture, and an inner dialog with the working controls placed over the
// panel. The inner dialog is a popup owned by the frame, so the frame moves,
// shows and hides it along with itself.
class CVRUpdateDlgBase : public CDialogExt, public IRenderListener {
public:
    // The session is not owned and may be null; the frame hands it to its inner dialog.
    CVRUpdateDlgBase(UINT templateId, CVRUpdateUtil* session, HWND owner = nullptr, HINSTANCE module = nullptr);
    ~CVRUpdateDlgBase() override;

    void RequestRender(CTRSWnd* control) override;

    CVRUpdateDlgChildBase* GetInnerDialog() const { return innerDialog.get(); }

protected:
    virtual void LayoutFrameControls();
    virtual void LoadFrameTexts();
    virtual void CreateInnerDialog();
    virtual void Render();
    virtual void ShowInnerDialog(bool show);
    virtual void PlaceInnerDialog();

    // Takes the inner dialog over, creates it from the template with this
    // frame as owner, places it over the panel, lays it out and hides it.
    void EmbedInnerDialog(std::unique_ptr<CVRUpdateDlgChildBase> inner, UINT templateId);
    // The skin and the margins of a frame other than the check and download.
    void UseSkin(const SkinPlace& place);

    // The close button at its place (40 x 35 until its images size it) with
    // the cross in its three states; the title with the frame's face and
    // colour at 11 points on a 96-DPI display. Both go into the render list.
    void LayoutCloseButton(CTRSButton& button, int x, int y);
    void LayoutTitle(CTRSStatic& title, int x, int y, int width, int height);
    // The close button's command goes to the inner dialog, which decides.
    void OnCloseButton();
    // Binds the template's close button (none: null) and title to their objects.
    void BindFrameControls(CTRSButton* closeButton, int closeButtonId, CTRSStatic& title, int titleId);
    // Text 136 into the title.
    void LoadTitleText(CTRSStatic& title);
    // Icon 128 of the main frames, as big and small window icon.
    void SetFrameIcon(HICON icon);
    HICON LoadFrameIcon() const;

    int OnCreate(CREATESTRUCTW& create) override;
    BOOL OnInitDialog() override;
    bool PreTranslateMessage(MSG& message) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The update session, for the inner dialog; not owned, may be null.
    CVRUpdateUtil* const session;
    BLENDFUNCTION blend{};
    DWORD constantAlpha = 255;
    PngImage skinImage;
    WORD skinImageId = kPanelSkin.skinImageId;
    int innerMarginLeft = kPanelSkin.marginLeft;
    int innerMarginTop = kPanelSkin.marginTop;
    int innerMarginRight = kPanelSkin.marginRight;
    int innerMarginBottom = kPanelSkin.marginBottom;
    int innerBottomExtension = 15;
    std::unique_ptr<CVRUpdateDlgChildBase> innerDialog;
    std::vector<CTRSWnd*> renderList;
    bool draggable = true;
    bool centerOnCreate = true;

private:
    // Where the frame was placed at creation, with the picture's size.
    RECT m_placement{};
    // The skin with the texts drawn on it, what they looked like then, and
    // the picture each render composes from it.
    std::unique_ptr<DibSurface> m_skinPicture;
    std::optional<std::wstring> m_skinLook;
    std::unique_ptr<DibSurface> m_picture;
    // The last render could not update the layered window (logged once per run of failures).
    bool m_renderFailing = false;

    // The panel's rectangle on the screen, shrunk by the margins.
    RECT InnerRect(int bottomExtension) const;
};
