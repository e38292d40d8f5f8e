/*
 * Hosts one OLE control inside a host window and answers the calls the control makes back to its
 * surroundings. CreateControl ties the site to the window through its user data, creates the
 * object and activates it. During activation the control calls back into the in-place methods
 * here, and OnInPlaceActivate stores the pointer that CreateControl then checks. From there
 * HostProc drives things: size messages go on to the control, and the window's destruction ends in
 * DestroyControl. Site and control hold references to each other, so DestroyControl must run to
 * break that cycle.
 */
#include "CControlSite.h"

#include <olectl.h>

#include "CControlContainer.h"

namespace {
constexpr wchar_t kHostClass[] = L"VeltranaOrvane.ControlHost";

// Pixels to the HIMETRIC units an OLE object's extent is given in.
SIZEL ToHimetric(HWND window, int width, int height) {
    // Without a screen DC the conversion assumes 96 dpi, which also keeps the divisor from being
    // zero.
    HDC screen = GetDC(window);
    const int dpiX = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    const int dpiY = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) ReleaseDC(window, screen);
    // An inch has 2540 HIMETRIC units: 192 pixels at 96 dpi give 192 * 2540 / 96 = 5080.
    return SIZEL{MulDiv(width, 2540, dpiX), MulDiv(height, 2540, dpiY)};
}

template <class Interface>
IUnknown* As(CControlSite& site) {
    // Each interface base has its own IUnknown part, so the cast must go through Interface to
    // yield the pointer whose vtable the caller expects.
    return static_cast<Interface*>(&site);
}
}  // namespace

CControlSite::CControlSite(CControlContainer* container) : m_container(container) {}

CControlSite::~CControlSite() { DestroyControl(); }

const wchar_t* CControlSite::HostWindowClass() {
    // The static's initialiser registers the class once, on the first call, even if several
    // threads arrive together.
    static const ATOM registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        // Global: the dialog manager makes items with the template module's
        // instance, which need not be the framework's.
        wc.style = CS_GLOBALCLASS;
        wc.lpfnWndProc = &CControlSite::HostProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = kHostClass;
        return RegisterClassExW(&wc);
    }();
    (void)registered;
    return kHostClass;
}

CControlSite* CControlSite::FromHostWindow(HWND window) {
    wchar_t name[64] = {};
    // The class is checked first because another class may keep something quite different in its
    // user data. Class names ignore case, hence lstrcmpiW.
    if (!window || !GetClassNameW(window, name, 64) || lstrcmpiW(name, kHostClass) != 0) return nullptr;
    return reinterpret_cast<CControlSite*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT CALLBACK CControlSite::HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null before CreateControl and after DestroyControl; the host then behaves as a plain default
    // window.
    CControlSite* site = reinterpret_cast<CControlSite*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
        case WM_SIZE:
            if (site) site->OnHostSize(LOWORD(lParam), HIWORD(lParam));
            break;
        case WM_DESTROY:
            // The control goes with its window, before the dialog's end.
            if (site) site->DestroyControl();
            break;
        case WM_ERASEBKGND:
            // The control paints all of it; no flash of the class brush.
            if (site && site->m_inPlace) return 1;
            break;
        default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool CControlSite::CreateControl(REFCLSID clsid, HWND host) {
    // One control per site at a time: a second call is refused until DestroyControl has run.
    if (m_object || !host) return false;
    m_hHost = host;
    SetWindowLongPtrW(host, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                reinterpret_cast<void**>(m_object.Out())))) {
        // Also unties the host window, so a failed attempt leaves the site as empty as before.
        DestroyControl();
        return false;
    }
    DWORD misc = 0;
    m_object->GetMiscStatus(DVASPECT_CONTENT, &misc);
    // Some controls read their ambient properties while they initialise.
    const bool siteFirst = (misc & OLEMISC_SETCLIENTSITEFIRST) != 0;
    if (siteFirst) m_object->SetClientSite(this);
    ComPtr<IPersistStreamInit> persist;
    if (SUCCEEDED(m_object->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(persist.Out()))))
        persist->InitNew();
    // The client site is set exactly once, either before InitNew or here.
    if (!siteFirst) m_object->SetClientSite(this);

    RECT area{};
    GetClientRect(host, &area);
    SIZEL extent = ToHimetric(host, area.right, area.bottom);
    m_object->SetExtent(DVASPECT_CONTENT, &extent);
    // The verb makes the control call OnInPlaceActivate on this site, which fills m_inPlace. A
    // control that reports success without doing so is not active in place and counts as a
    // failure.
    if (FAILED(m_object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, this, 0, host, &area)) || !m_inPlace) {
        DestroyControl();
        return false;
    }
    return true;
}

void CControlSite::DestroyControl() {
    // The control may answer with OnInPlaceDeactivate, which already empties m_inPlace; m_object
    // still holds the control during that call. The Reset below covers a control that does not
    // call back. A second DestroyControl finds everything null and does nothing.
    if (m_inPlace) m_inPlace->InPlaceDeactivate();
    m_inPlace.Reset();
    if (m_object) {
        m_object->Close(OLECLOSE_NOSAVE);
        // Makes the control give up its references to this site, which ends the cycle between the
        // two.
        m_object->SetClientSite(nullptr);
        m_object.Reset();
    }
    // The host may be gone already or tied to another site, so the link is cleared only while it
    // still points here.
    if (m_hHost && IsWindow(m_hHost) && GetWindowLongPtrW(m_hHost, GWLP_USERDATA) == reinterpret_cast<LONG_PTR>(this))
        SetWindowLongPtrW(m_hHost, GWLP_USERDATA, 0);
    m_hHost = nullptr;
}

HRESULT CControlSite::QueryControl(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    return m_object ? m_object->QueryInterface(iid, object) : E_FAIL;
}

void CControlSite::OnHostSize(int width, int height) {
    // The host is tied to the site before the control exists, so a size message can arrive with
    // nothing to resize.
    if (!m_object) return;
    SIZEL extent = ToHimetric(m_hHost, width, height);
    m_object->SetExtent(DVASPECT_CONTENT, &extent);
    if (m_inPlace) {
        RECT area{0, 0, width, height};
        m_inPlace->SetObjectRects(&area, &area);
    }
}

// IUnknown

const CControlSite::InterfaceTable& CControlSite::BaseInterfaceTable() {
    // IOleInPlaceSite derives from IOleWindow, so the same pointer serves both ids.
    static const InterfaceEntry entries[] = {
        {&IID_IOleClientSite, &As<IOleClientSite>},
        {&IID_IOleWindow, &As<IOleInPlaceSite>},
        {&IID_IOleInPlaceSite, &As<IOleInPlaceSite>},
        {&IID_IOleControlSite, &As<IOleControlSite>},
        {&IID_IDispatch, &As<IDispatch>},
    };
    static const InterfaceTable table{nullptr, entries, sizeof entries / sizeof entries[0]};
    return table;
}

const CControlSite::InterfaceTable& CControlSite::GetInterfaceTable() const { return BaseInterfaceTable(); }

STDMETHODIMP CControlSite::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    IUnknown* found = nullptr;
    // COM compares objects by their IUnknown pointer, so this must be the same base on every call.
    if (IsEqualIID(iid, IID_IUnknown)) found = static_cast<IOleClientSite*>(this);
    // Walks from the most derived table to the base; the first match wins, so a derived site's
    // entry can replace an inherited one.
    for (const InterfaceTable* table = &GetInterfaceTable(); table && !found; table = table->base)
        for (size_t i = 0; i < table->count && !found; ++i)
            if (IsEqualIID(iid, *table->entries[i].iid)) found = table->entries[i].get(*this);
    if (!found) return E_NOINTERFACE;
    found->AddRef();
    *object = found;
    return S_OK;
}

STDMETHODIMP_(ULONG) CControlSite::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_refs)); }

STDMETHODIMP_(ULONG) CControlSite::Release() {
    const LONG refs = InterlockedDecrement(&m_refs);
    if (refs == 0) delete this;
    // Uses the local copy, since m_refs no longer exists after the delete.
    return static_cast<ULONG>(refs);
}

// IOleClientSite

STDMETHODIMP CControlSite::SaveObject() { return E_NOTIMPL; }

STDMETHODIMP CControlSite::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
    if (moniker) *moniker = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CControlSite::GetContainer(IOleContainer** container) {
    if (container) *container = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP CControlSite::ShowObject() { return S_OK; }

STDMETHODIMP CControlSite::OnShowWindow(BOOL) { return S_OK; }

STDMETHODIMP CControlSite::RequestNewObjectLayout() { return E_NOTIMPL; }

// IOleInPlaceSite

STDMETHODIMP CControlSite::GetWindow(HWND* window) {
    if (!window) return E_POINTER;
    *window = m_hHost;
    return m_hHost ? S_OK : E_FAIL;
}

STDMETHODIMP CControlSite::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

STDMETHODIMP CControlSite::CanInPlaceActivate() { return m_hHost ? S_OK : S_FALSE; }

STDMETHODIMP CControlSite::OnInPlaceActivate() {
    if (!m_object) return E_UNEXPECTED;
    // A control without this interface gets the failure back as the answer to its activation.
    return m_object->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(m_inPlace.Out()));
}

STDMETHODIMP CControlSite::OnUIActivate() { return S_OK; }

STDMETHODIMP CControlSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, RECT* position,
                                            RECT* clip, OLEINPLACEFRAMEINFO* frameInfo) {
    // The frame is handed out with a reference that the control must release. Position and clip
    // are both the host's whole client area, in the host's own coordinates.
    if (!frame || !document || !position || !clip || !frameInfo) return E_POINTER;
    *frame = nullptr;
    *document = nullptr;
    // Closed by its container: there is no frame any more.
    if (!m_container) return E_UNEXPECTED;
    *frame = NewReference(m_container).Detach();
    // A dialog has no document window of its own.
    *document = nullptr;
    GetClientRect(m_hHost, position);
    *clip = *position;
    frameInfo->fMDIApp = FALSE;
    frameInfo->hwndFrame = m_container->GetDialogWindow();
    frameInfo->haccel = nullptr;
    frameInfo->cAccelEntries = 0;
    return S_OK;
}

STDMETHODIMP CControlSite::Scroll(SIZE) { return E_NOTIMPL; }

STDMETHODIMP CControlSite::OnUIDeactivate(BOOL) { return S_OK; }

STDMETHODIMP CControlSite::OnInPlaceDeactivate() {
    m_inPlace.Reset();
    return S_OK;
}

STDMETHODIMP CControlSite::DiscardUndoState() { return E_NOTIMPL; }

STDMETHODIMP CControlSite::DeactivateAndUndo() { return E_NOTIMPL; }

STDMETHODIMP CControlSite::OnPosRectChange(const RECT* position) {
    if (!position) return E_POINTER;
    // The host decides the size; the control is told its rectangle again.
    if (m_inPlace) m_inPlace->SetObjectRects(position, position);
    return S_OK;
}

// IOleControlSite

STDMETHODIMP CControlSite::OnControlInfoChanged() { return S_OK; }

STDMETHODIMP CControlSite::LockInPlaceActive(BOOL) { return S_OK; }

STDMETHODIMP CControlSite::GetExtendedControl(IDispatch** control) {
    if (control) *control = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CControlSite::TransformCoords(POINTL*, POINTF*, DWORD) { return E_NOTIMPL; }

STDMETHODIMP CControlSite::TranslateAccelerator(MSG*, DWORD) { return S_FALSE; }

STDMETHODIMP CControlSite::OnFocus(BOOL) { return S_OK; }

STDMETHODIMP CControlSite::ShowPropertyFrame() { return E_NOTIMPL; }

// IDispatch

STDMETHODIMP CControlSite::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

STDMETHODIMP CControlSite::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info) *info = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CControlSite::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

STDMETHODIMP CControlSite::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                                  UINT*) {
    // Flags are bits: a method call combined with a property get (1 | 2 = 3) passes, while a
    // property put (4) is refused.
    if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
    VARIANT value;
    VariantInit(&value);
    if (!GetAmbientProperty(id, value)) return DISP_E_MEMBERNOTFOUND;
    // The plain copy hands over whatever the value owns, so it must not be cleared as well; only
    // an unwanted value is cleared here.
    if (result)
        *result = value;
    else
        VariantClear(&value);
    return S_OK;
}

bool CControlSite::GetAmbientProperty(DISPID id, VARIANT& value) {
    switch (id) {
        case DISPID_AMBIENT_USERMODE:
            value.vt = VT_BOOL;
            // Tells the control that it is running, not being designed.
            value.boolVal = VARIANT_TRUE;
            return true;
        case DISPID_AMBIENT_UIDEAD:
        case DISPID_AMBIENT_SHOWGRABHANDLES:
        case DISPID_AMBIENT_SHOWHATCHING:
        case DISPID_AMBIENT_MESSAGEREFLECT:
        case DISPID_AMBIENT_DISPLAYASDEFAULT:
            value.vt = VT_BOOL;
            value.boolVal = VARIANT_FALSE;
            return true;
        case DISPID_AMBIENT_LOCALEID:
            value.vt = VT_I4;
            value.lVal = static_cast<LONG>(GetUserDefaultLCID());
            return true;
        // Invoke turns this into DISP_E_MEMBERNOTFOUND. A derived site can add properties and pass
        // other ids on to this method.
        default: return false;
    }
}
