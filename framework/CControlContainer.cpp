#include "CControlContainer.h"

#include "CControlContainerManager.h"
#include "CControlSite.h"

CControlContainer::CControlContainer(std::vector<OleDialogTemplate::Control> controls)
    : m_controls(std::move(controls)) {}

CControlContainer::~CControlContainer() { Close(); }

void CControlContainer::CreateControls(HWND dialog) {
    m_hDialog = dialog;
    // The dialog manager makes the items in template order, each below the
    // one before, so the n-th child is the n-th item.
    std::vector<HWND> children;
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    for (const OleDialogTemplate::Control& control : m_controls) {
        if (control.index >= children.size()) break;
        HWND host = children[control.index];
        if (CControlSite::FromHostWindow(host) || GetDlgCtrlID(host) != control.id) continue;
        // A control that cannot be made leaves its host empty; the dialog stays.
        AddControl(control.clsid, host);
    }
}

bool CControlContainer::AddControl(REFCLSID clsid, HWND host) {
    ComPtr<CControlSite> site = CControlContainerManager::Current().CreateSite(this);
    if (!site) return false;
    if (!site->CreateControl(clsid, host)) {
        // Not kept; a control that still holds it finds no container there.
        site->ForgetContainer();
        return false;
    }
    m_sites.push_back(std::move(site));
    return true;
}

HWND CControlContainer::CreateControlWindow(REFCLSID clsid, const RECT& rect, int id, DWORD style) {
    if (!m_hDialog) return nullptr;
    HWND host = CreateWindowExW(0, CControlSite::HostWindowClass(), L"", style | WS_CHILD, rect.left, rect.top,
                                rect.right - rect.left, rect.bottom - rect.top, m_hDialog,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    if (!host) return nullptr;
    if (!AddControl(clsid, host)) {
        DestroyWindow(host);
        return nullptr;
    }
    return host;
}

void CControlContainer::Close() {
    // Out of the list first: a closing control may call back into its frame.
    std::vector<ComPtr<CControlSite>> sites;
    sites.swap(m_sites);
    for (ComPtr<CControlSite>& site : sites) {
        site->DestroyControl();
        // A control that keeps its site beyond this finds no container there.
        site->ForgetContainer();
    }
}

STDMETHODIMP CControlContainer::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleWindow) || IsEqualIID(iid, IID_IOleInPlaceUIWindow) ||
        IsEqualIID(iid, IID_IOleInPlaceFrame)) {
        *object = static_cast<IOleInPlaceFrame*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CControlContainer::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_refs)); }

STDMETHODIMP_(ULONG) CControlContainer::Release() {
    const LONG refs = InterlockedDecrement(&m_refs);
    if (refs == 0) delete this;
    return static_cast<ULONG>(refs);
}

STDMETHODIMP CControlContainer::GetWindow(HWND* window) {
    if (!window) return E_POINTER;
    *window = m_hDialog;
    return m_hDialog ? S_OK : E_FAIL;
}

STDMETHODIMP CControlContainer::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

// A dialog has no room for a control's tools.
STDMETHODIMP CControlContainer::GetBorder(RECT*) { return INPLACE_E_NOTOOLSPACE; }

STDMETHODIMP CControlContainer::RequestBorderSpace(LPCBORDERWIDTHS) { return INPLACE_E_NOTOOLSPACE; }

STDMETHODIMP CControlContainer::SetBorderSpace(LPCBORDERWIDTHS widths) { return widths ? OLE_E_INVALIDRECT : S_OK; }

STDMETHODIMP CControlContainer::SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) { return S_OK; }

STDMETHODIMP CControlContainer::InsertMenus(HMENU, OLEMENUGROUPWIDTHS*) { return E_NOTIMPL; }

STDMETHODIMP CControlContainer::SetMenu(HMENU, HOLEMENU, HWND) { return S_OK; }

STDMETHODIMP CControlContainer::RemoveMenus(HMENU) { return E_NOTIMPL; }

STDMETHODIMP CControlContainer::SetStatusText(LPCOLESTR) { return S_OK; }

STDMETHODIMP CControlContainer::EnableModeless(BOOL) { return S_OK; }

STDMETHODIMP CControlContainer::TranslateAccelerator(MSG*, WORD) { return S_FALSE; }
