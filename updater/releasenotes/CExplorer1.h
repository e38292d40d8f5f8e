#pragma once
#include <windows.h>

#include <string>

#include "CWindow.h"

// The web browser control placed on a dialog template, bound by its item id.
class CExplorer1 : public CWindow {
public:
    CExplorer1() = default;
    ~CExplorer1() override;

    // The browser's Navigate through its automation (dispatch id 104), with
    // no flags, target frame, post data or headers.
    HRESULT Navigate(const std::wstring& url);
};
