/*
 * Sends the embedded browser control to an address through late-bound automation. Navigate finds
 * the control's site from its window, asks it for IDispatch and invokes the method, returning the
 * first failure as an HRESULT.
 */
#include "CExplorer1.h"

#include "CControlSite.h"
#include "ComBstr.h"
#include "WinHandle.h"

namespace {
constexpr DISPID kNavigate = 104;
}

CExplorer1::~CExplorer1() = default;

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
    // The four arguments that are not filled in stay VT_EMPTY, which the browser takes as not
    // given.
    for (VARIANT& argument : arguments) VariantInit(&argument);
    arguments[4].vt = VT_BSTR;
    arguments[4].bstrVal = address.Get();
    DISPPARAMS parameters{arguments, nullptr, 5, 0};
    return browser->Invoke(kNavigate, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters, nullptr, nullptr,
                           nullptr);
}
