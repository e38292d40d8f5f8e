#pragma once
#include <windows.h>

#include "CWindow.h"
#include "WinHandle.h"

class CControlContainer;

// A dialog made from a template resource. DoModal runs its own message loop
// rather than the platform's modal dialog box, so that PreTranslateMessage
// sees every message for the dialog, its controls and its owned popups before
// it is translated and dispatched. Create makes a modeless popup.
class CDialog : public CWindow {
public:
    // A null module means the program's own.
    explicit CDialog(UINT templateId, HWND owner = nullptr, HINSTANCE module = nullptr);
    ~CDialog() override;

    // IDOK / IDCANCEL or whatever EndDialog was given; -1 when the dialog
    // could not be created (missing template, failed creation hook).
    INT_PTR DoModal();
    // Ends the modal run with this result once the current message is done.
    void EndDialog(INT_PTR result);

    // Modeless: a popup owned by parent; false when it could not be created.
    bool Create(HWND parent);
    bool Create(UINT templateId, HWND parent);
    bool DestroyWindow();

    // Centres the window on relativeTo, or on the screen's work area when
    // there is none; the result is kept inside that work area.
    void CenterWindow(HWND relativeTo = nullptr);

    UINT GetTemplateId() const { return m_templateId; }
    // The ActiveX controls of the dialog; null when its template has none.
    CControlContainer* GetControlContainer() const { return m_controls.Get(); }
    // The same, made when the template had none, for controls made at run
    // time; null while the dialog has no window.
    CControlContainer* EnsureControlContainer();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // WM_CREATE of the dialog window itself, before its controls exist:
    // -1 fails the creation. The default is the dialog class's own handling.
    virtual int OnCreate(CREATESTRUCTW& create);
    // WM_INITDIALOG; the result is handed back as the platform expects it
    // (TRUE: the platform gives the focus to the first control).
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

    UINT m_templateId;
    HWND m_hOwner;
    HINSTANCE m_hResourceModule;

private:
    // Template items with a {CLSID} class become ActiveX controls: the dialog
    // is made from a copy in which they are host windows, and the container
    // puts the controls in before the dialog is initialised.
    bool CreateFromTemplate(HWND owner);
    // True when the message is for this dialog, a descendant or an owned popup
    // and one of the objects on its way up discards it.
    bool RouteMessage(MSG& message);

    static LRESULT CALLBACK CreationHook(int code, WPARAM wParam, LPARAM lParam);

    bool m_bModal = false;
    bool m_bEndRequested = false;
    INT_PTR m_nResult = -1;
    CDialog* m_pEnclosingModal = nullptr;
    // The dialog's hold on its controls: letting go closes them first, which
    // ends the references between the container and its sites.
    struct CloseControls {
        void operator()(CControlContainer* controls) const;
    };
    HandleOwner<CControlContainer*, CloseControls> m_controls;
};
