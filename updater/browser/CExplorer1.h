#pragma once
#include <windows.h>

#include <string>

#include "CWindow.h"

class CDialog;

// The web browser control placed on a dialog template, bound by its item id.
class CExplorer1 : public CWindow {
public:
    CExplorer1() = default;
    ~CExplorer1() override;

    // Makes the browser at run time in a child window of the dialog, with
    // the site the installed manager gives it, and binds to it.
    bool Create(CDialog& parent, const RECT& rect, int id, DWORD style = WS_VISIBLE | WS_TABSTOP);

    // The browser's Navigate through its automation (dispatch id 104), with
    // no flags, target frame, post data or headers.
    HRESULT Navigate(const std::wstring& url);
};
