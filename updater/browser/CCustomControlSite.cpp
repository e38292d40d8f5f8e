/*
 * Answers what an embedded web browser asks of its host: which interfaces the site offers, which
 * ambient properties hold, and how the browser is to look and behave. The site adds one interface
 * and one ambient property and leaves other requests to the base site. The handler is a member of
 * the site with no reference count of its own; its IUnknown calls go to the site, so the two form
 * one COM object with one lifetime. A handler method either settles a matter with S_OK or declines
 * it, which leaves the browser its default behaviour.
 */
#include "CCustomControlSite.h"

CCustomControlSite::CCustomControlSite(CControlContainer* container) : CControlSite(container) {}

CCustomControlSite::~CCustomControlSite() = default;

const CControlSite::InterfaceTable& CCustomControlSite::GetInterfaceTable() const {
    // Built at the first call and shared by all sites of this class, so the entry captures nothing
    // and gets its site as an argument.
    static const InterfaceEntry entries[] = {
        // The browser asks its client site for this and so finds the handler.
        {&IID_IDocHostUIHandler,
         [](CControlSite& site) -> IUnknown* { return &static_cast<CCustomControlSite&>(site).m_xDocHostUIHandler; }},
    };
    // The link to the base table keeps the base site's own interfaces on offer.
    static const InterfaceTable table{&BaseInterfaceTable(), entries, sizeof entries / sizeof entries[0]};
    return table;
}

bool CCustomControlSite::GetAmbientProperty(DISPID id, VARIANT& value) {
    // The notes come over plain HTTP and open from a local file, where a
    // script would run with the machine's rights.
    if (id == DISPID_AMBIENT_DLCONTROL) {
        value.vt = VT_I4;
        value.lVal = kDownloadControl;
        return true;
    }
    return CControlSite::GetAmbientProperty(id, value);
}

STDMETHODIMP CCustomControlSite::XDocHostUIHandler::QueryInterface(REFIID iid, void** object) {
    return m_site.QueryInterface(iid, object);
}

STDMETHODIMP_(ULONG) CCustomControlSite::XDocHostUIHandler::AddRef() { return m_site.AddRef(); }

STDMETHODIMP_(ULONG) CCustomControlSite::XDocHostUIHandler::Release() { return m_site.Release(); }

STDMETHODIMP CCustomControlSite::XDocHostUIHandler::ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) {
    // S_OK says the host has dealt with the menu, so the browser shows none; S_FALSE would bring
    // its own menu back.
    return S_OK;
}

STDMETHODIMP CCustomControlSite::XDocHostUIHandler::GetHostInfo(DOCHOSTUIINFO* info) {
    if (!info) return E_POINTER;
    info->dwFlags = DOCHOSTUIFLAG_NO3DBORDER;
    info->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
    return S_OK;
}

STDMETHODIMP CCustomControlSite::XDocHostUIHandler::ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*,
                                                           IOleInPlaceFrame*, IOleInPlaceUIWindow*) {
    // S_OK says the host supplies the menus and toolbars, so the browser does not add its own.
    return S_OK;
}

STDMETHODIMP CCustomControlSite::XDocHostUIHandler::HideUI() { return S_OK; }

STDMETHODIMP CCustomControlSite::XDocHostUIHandler::UpdateUI() { return S_OK; }

STDMETHODIMP CCustomControlSite::XDocHostUIHandler::EnableModeless(BOOL) { return E_NOTIMPL; }

STDMETHODIMP CCustomControlSite::XDocHostUIHandler::OnDocWindowActivate(BOOL) { return E_NOTIMPL; }

STDMETHODIMP CCustomControlSite::XDocHostUIHandler::OnFrameWindowActivate(BOOL) { return E_NOTIMPL; }

STDMETHODIMP CCustomControlSite::XDocHostUIHandler::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) {
    return E_NOTIMPL;
}

// S_FALSE means not handled: the browser goes on to process the key itself, so its keyboard
// shortcuts keep working.
STDMETHODIMP CCustomControlSite::XDocHostUIHandler::TranslateAccelerator(LPMSG, const GUID*, DWORD) { return S_FALSE; }

STDMETHODIMP CCustomControlSite::XDocHostUIHandler::GetOptionKeyPath(LPOLESTR* key, DWORD) {
    // The out pointer is cleared even on failure, so a caller never reads an uninitialised one;
    // the methods below do the same.
    if (key) *key = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CCustomControlSite::XDocHostUIHandler::GetDropTarget(IDropTarget*, IDropTarget** replacement) {
    if (replacement) *replacement = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CCustomControlSite::XDocHostUIHandler::GetExternal(IDispatch** external) {
    if (external) *external = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CCustomControlSite::XDocHostUIHandler::TranslateUrl(DWORD, LPWSTR, LPWSTR* translated) {
    if (translated) *translated = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CCustomControlSite::XDocHostUIHandler::FilterDataObject(IDataObject*, IDataObject** filtered) {
    if (filtered) *filtered = nullptr;
    return E_NOTIMPL;
}
