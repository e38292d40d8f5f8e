/*
 * Hosts the system's web browser control in a child window and drives it through automation.
 * Create has the dialog's container make the host window and binds this object to it; Navigate
 * finds the site again from that window, so it fails until Create or another binding has
 * succeeded.
 */
#include "CExplorer1.h"

#include "CControlContainer.h"
#include "CControlSite.h"
#include "CDialog.h"
#include "ComBstr.h"
#include "WinHandle.h"

namespace {
constexpr DISPID kNavigate = 104;
const CLSID kWebBrowser = {0x8856F961, 0x340A, 0x11D0, {0xA9, 0x6B, 0x00, 0xC0, 0x4F, 0xD7, 0x05, 0xA2}};
}  // namespace

CExplorer1::~CExplorer1() = default;

bool CExplorer1::Create(CDialog& parent, const RECT& rect, int id, DWORD style) {
    if (m_hWnd) return false;
    CControlContainer* container = parent.EnsureControlContainer();
    HWND host = container ? container->CreateControlWindow(kWebBrowser, rect, id, style) : nullptr;
    if (!host) return false;
    if (Attach(host)) return true;
    // The new window is not bound to this object, so nothing else here would destroy it.
    DestroyWindow(host);
    return false;
}

HRESULT CExplorer1::Navigate(const std::wstring& url) {
    CControlSite* site = CControlSite::FromHostWindow(m_hWnd);
    if (!site) return E_FAIL;
    ComPtr<IDispatch> browser;
    HRESULT hr = site->QueryControl(IID_IDispatch, reinterpret_cast<void**>(browser.Out()));
    if (FAILED(hr)) return hr;
    ComBstr address(url);
    if (!address) return E_OUTOFMEMORY;
    // Arguments go last first: headers, post data, target frame, flags, URL.
    VARIANT arguments[5];
    for (VARIANT& argument : arguments) VariantInit(&argument);
    arguments[4].vt = VT_BSTR;
    // The variant only borrows the string, so address must live until Invoke returns. The other
    // four arguments stay VT_EMPTY, which counts as omitted.
    arguments[4].bstrVal = address.Get();
    DISPPARAMS parameters{arguments, nullptr, 5, 0};
    return browser->Invoke(kNavigate, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters, nullptr, nullptr,
                           nullptr);
}
