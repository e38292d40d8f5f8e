#pragma once
#include <cwchar>
#include <string>

#include "UpdateLog.h"
#include "VSUTypes.h"

// Texts from the service may be null: a null text matches nothing and is
// logged as "(null)".
inline const wchar_t* LogText(const wchar_t* text) { return text ? text : L"(null)"; }

// How the updater service names Orvane: its platform and its product.
struct ServiceNames {
    std::wstring platform;
    std::wstring product;

    // A report about Orvane: exact platform and product, case included.
    bool IsOrvane(const wchar_t* reportedPlatform, const wchar_t* reportedProduct) const {
        return reportedPlatform && reportedProduct && platform == reportedPlatform && product == reportedProduct;
    }
};

// The service's error report, for the query and the download alike: only
// logged; the end still comes through the end report or a stop.
inline void VSU_CALL ErrorHandler(void*, const wchar_t*, const wchar_t*, uint32_t errorCode) {
    WriteLog(L"ErrorHandler: dwErrorCode=%08X", errorCode);
}
