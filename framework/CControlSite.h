#pragma once
#include <ocidl.h>
#include <oleidl.h>
#include <windows.h>

#include <cstddef>

#include "WinHandle.h"

class CControlContainer;

// The place of one ActiveX control in a dialog: the control's client site,
// in-place site, control site and ambient properties. It lives in a host
// window that stands in the template item's place (id, rectangle, order), so
// the dialog lays it out, shows, hides and destroys it like any other
// control; the control follows the host's size and goes with the host window.
// The container owns the site (one reference); the site only points back to
// its container, without a reference, so the two never hold each other. The
// container's Close (also run when it goes) makes every site it owned forget
// it, so no site ever points to a container that is gone; a site without its
// container offers no frame. The control holds references of its own to the
// site while it is attached.
class CControlSite : public IOleClientSite, public IOleInPlaceSite, public IOleControlSite, public IDispatch {
public:
    explicit CControlSite(CControlContainer* container);
    CControlSite(const CControlSite&) = delete;
    CControlSite& operator=(const CControlSite&) = delete;

    // Creates the control in the host window and activates it in place.
    // False (and no control) when it cannot be made or activated.
    bool CreateControl(REFCLSID clsid, HWND host);
    // Deactivates and closes the control and lets go of it; the site stays.
    void DestroyControl();

    // An interface of the control itself; E_FAIL without one.
    HRESULT QueryControl(REFIID iid, void** object);
    HWND GetHostWindow() const { return m_hHost; }
    // Null once the container has closed the site.
    CControlContainer* GetContainer() const { return m_container; }
    bool IsInPlaceActive() const { return static_cast<bool>(m_inPlace); }

    // The site of a host window, or null.
    static CControlSite* FromHostWindow(HWND window);
    // The window class of the hosts, registered on first use.
    static const wchar_t* HostWindowClass();

    // IUnknown (shared by every interface of the site and by the interfaces
    // that a derived site adds).
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IOleClientSite
    STDMETHODIMP SaveObject() override;
    STDMETHODIMP GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) override;
    STDMETHODIMP GetContainer(IOleContainer** container) override;
    STDMETHODIMP ShowObject() override;
    STDMETHODIMP OnShowWindow(BOOL show) override;
    STDMETHODIMP RequestNewObjectLayout() override;

    // IOleWindow, IOleInPlaceSite
    STDMETHODIMP GetWindow(HWND* window) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL enterMode) override;
    STDMETHODIMP CanInPlaceActivate() override;
    STDMETHODIMP OnInPlaceActivate() override;
    STDMETHODIMP OnUIActivate() override;
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, RECT* position, RECT* clip,
                                  OLEINPLACEFRAMEINFO* frameInfo) override;
    STDMETHODIMP Scroll(SIZE extent) override;
    STDMETHODIMP OnUIDeactivate(BOOL undoable) override;
    STDMETHODIMP OnInPlaceDeactivate() override;
    STDMETHODIMP DiscardUndoState() override;
    STDMETHODIMP DeactivateAndUndo() override;
    STDMETHODIMP OnPosRectChange(const RECT* position) override;

    // IOleControlSite
    STDMETHODIMP OnControlInfoChanged() override;
    STDMETHODIMP LockInPlaceActive(BOOL lock) override;
    STDMETHODIMP GetExtendedControl(IDispatch** control) override;
    STDMETHODIMP TransformCoords(POINTL* himetric, POINTF* container, DWORD flags) override;
    STDMETHODIMP TranslateAccelerator(MSG* message, DWORD modifiers) override;
    STDMETHODIMP OnFocus(BOOL gotFocus) override;
    STDMETHODIMP ShowPropertyFrame() override;

    // IDispatch: the ambient properties, read only.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argumentError) override;

    // Which interface of the site answers an interface id. A derived site
    // gives its own table whose base is its parent's.
    struct InterfaceEntry {
        const IID* iid;
        IUnknown* (*get)(CControlSite& site);
    };
    struct InterfaceTable {
        const InterfaceTable* base;
        const InterfaceEntry* entries;
        size_t count;
    };

protected:
    virtual ~CControlSite();

    virtual const InterfaceTable& GetInterfaceTable() const;
    static const InterfaceTable& BaseInterfaceTable();
    // An ambient property's value; false when the site does not have it (the
    // control then uses its own default).
    virtual bool GetAmbientProperty(DISPID id, VARIANT& value);

private:
    friend class CControlContainer;
    // The container is closing this site, or never took it.
    void ForgetContainer() { m_container = nullptr; }

    static LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void OnHostSize(int width, int height);

    LONG m_refs = 1;
    CControlContainer* m_container = nullptr;  // not owned: see the class comment
    HWND m_hHost = nullptr;
    ComPtr<IOleObject> m_object;
    ComPtr<IOleInPlaceObject> m_inPlace;
};
