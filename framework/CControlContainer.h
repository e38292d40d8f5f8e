#pragma once
#include <oleidl.h>
#include <windows.h>

#include <vector>

#include "CControlSite.h"
#include "OleDialogTemplate.h"
#include "WinHandle.h"

// The ActiveX controls of one dialog: made when the dialog's items exist,
// each in the host window of its template item with the site that the
// installed manager gives it; closed when the dialog goes. It is also the
// in-place frame the controls are given (the dialog), which offers no menus,
// tool space or status line. Reference-counted: the dialog holds one
// reference, and a control that asked for its frame another while it uses
// it. The container owns its sites; a site points back to it without a
// reference, and Close (also run when the container goes) makes each site
// forget it, so there is no circle to break and no site left pointing at a
// container that is gone. The program initialises OLE on the dialog's
// thread for as long as it runs: in-place activation needs it, and the last
// reference may be let go by a control at any time.
class CControlContainer : public IOleInPlaceFrame {
public:
    explicit CControlContainer(std::vector<OleDialogTemplate::Control> controls);
    CControlContainer(const CControlContainer&) = delete;
    CControlContainer& operator=(const CControlContainer&) = delete;

    // Makes each control in its host, the child of dialog at the item's place.
    void CreateControls(HWND dialog);
    // A control made at run time in a new host window, a child of the
    // dialog; null (and no window) when the control cannot be made.
    HWND CreateControlWindow(REFCLSID clsid, const RECT& rect, int id, DWORD style);
    // Closes every control, makes every site forget this container and lets go of it.
    void Close();

    HWND GetDialogWindow() const { return m_hDialog; }
    // The sites whose control was made and is not closed yet.
    const std::vector<ComPtr<CControlSite>>& Sites() const { return m_sites; }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // IOleWindow
    STDMETHODIMP GetWindow(HWND* window) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL enterMode) override;
    // IOleInPlaceUIWindow
    STDMETHODIMP GetBorder(RECT* border) override;
    STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS widths) override;
    STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS widths) override;
    STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR name) override;
    // IOleInPlaceFrame
    STDMETHODIMP InsertMenus(HMENU shared, OLEMENUGROUPWIDTHS* widths) override;
    STDMETHODIMP SetMenu(HMENU shared, HOLEMENU descriptor, HWND activeObject) override;
    STDMETHODIMP RemoveMenus(HMENU shared) override;
    STDMETHODIMP SetStatusText(LPCOLESTR text) override;
    STDMETHODIMP EnableModeless(BOOL enable) override;
    STDMETHODIMP TranslateAccelerator(MSG* message, WORD id) override;

private:
    virtual ~CControlContainer();
    // The control, with the site the manager gives, in host.
    bool AddControl(REFCLSID clsid, HWND host);

    LONG m_refs = 1;
    HWND m_hDialog = nullptr;
    std::vector<OleDialogTemplate::Control> m_controls;
    std::vector<ComPtr<CControlSite>> m_sites;
};
