#pragma once
#include <mshtmdid.h>
#include <mshtmhst.h>
#include <windows.h>

#include "CControlSite.h"

// The site of the release-notes browser: its document-host UI handler makes
// the browser look like part of the dialog (no 3-D border, no context menu,
// no menus or toolbars of its own), and its download control keeps a forged
// notes page from running anything: no scripts, Java or ActiveX controls, no
// downloads but images.
class CCustomControlSite : public CControlSite {
public:
    explicit CCustomControlSite(CControlContainer* container);

    // The browser's download control: images only, nothing that runs.
    static constexpr LONG kDownloadControl = DLCTL_DLIMAGES | DLCTL_NO_SCRIPTS | DLCTL_NO_JAVA |
                                             DLCTL_NO_RUNACTIVEXCTLS | DLCTL_NO_DLACTIVEXCTLS | DLCTL_NO_BEHAVIORS |
                                             DLCTL_NO_FRAMEDOWNLOAD | DLCTL_NO_CLIENTPULL;

    class XDocHostUIHandler : public IDocHostUIHandler {
    public:
        explicit XDocHostUIHandler(CCustomControlSite& site) : m_site(site) {}

        STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        STDMETHODIMP ShowContextMenu(DWORD id, POINT* point, IUnknown* target, IDispatch* object) override;
        STDMETHODIMP GetHostInfo(DOCHOSTUIINFO* info) override;
        STDMETHODIMP ShowUI(DWORD id, IOleInPlaceActiveObject* active, IOleCommandTarget* target,
                            IOleInPlaceFrame* frame, IOleInPlaceUIWindow* document) override;
        STDMETHODIMP HideUI() override;
        STDMETHODIMP UpdateUI() override;
        STDMETHODIMP EnableModeless(BOOL enable) override;
        STDMETHODIMP OnDocWindowActivate(BOOL activate) override;
        STDMETHODIMP OnFrameWindowActivate(BOOL activate) override;
        STDMETHODIMP ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* window, BOOL frameWindow) override;
        STDMETHODIMP TranslateAccelerator(LPMSG message, const GUID* group, DWORD command) override;
        STDMETHODIMP GetOptionKeyPath(LPOLESTR* key, DWORD reserved) override;
        STDMETHODIMP GetDropTarget(IDropTarget* dropTarget, IDropTarget** replacement) override;
        STDMETHODIMP GetExternal(IDispatch** external) override;
        STDMETHODIMP TranslateUrl(DWORD translate, LPWSTR url, LPWSTR* translated) override;
        STDMETHODIMP FilterDataObject(IDataObject* object, IDataObject** filtered) override;

    private:
        CCustomControlSite& m_site;
    };

protected:
    ~CCustomControlSite() override;

    const InterfaceTable& GetInterfaceTable() const override;
    bool GetAmbientProperty(DISPID id, VARIANT& value) override;

private:
    XDocHostUIHandler m_xDocHostUIHandler{*this};
};
