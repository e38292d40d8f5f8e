#pragma once
#include <cwchar>

#include "CVRUpdateUtil.h"

// Texts from the service may be null: a null text matches nothing and is
// logged as "(null)".
inline const wchar_t* LogText(const wchar_t* text) { return text ? text : L"(null)"; }

// A report about Orvane: exact platform and product, case included.
inline bool IsOrvane(const wchar_t* platform, const wchar_t* product) {
    return platform && product && CVRUpdateUtil::m_strPlatformName.Get() == platform &&
           CVRUpdateUtil::m_strProductName.Get() == product;
}
