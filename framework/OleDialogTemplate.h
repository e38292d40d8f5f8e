#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The ActiveX items of a dialog template: those whose class is a "{CLSID}".
// The dialog manager fails the whole dialog on a class it does not know, so
// the dialog is made from a copy in which these items name the framework's
// host window class instead; the controls are then put into those windows.
// Ids, styles, rectangles and the items' order stay as they are, so the hosts
// are found and laid out like any other item.
class OleDialogTemplate {
public:
    struct Control {
        size_t index = 0;  // place among the template's items
        int id = 0;
        CLSID clsid{};
    };

    // False when the template is malformed or cut short.
    bool Read(const void* data, size_t size, const std::wstring& hostClass);

    const std::vector<Control>& Controls() const { return m_controls; }
    // The copy to create the dialog from; only meaningful after Read.
    const DLGTEMPLATE* Copy() const { return reinterpret_cast<const DLGTEMPLATE*>(m_copy.data()); }

private:
    std::vector<uint8_t> m_copy;
    std::vector<Control> m_controls;
};
