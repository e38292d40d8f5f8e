#pragma once
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the layout needs of a dialog template resource: header, font and the
// items' rectangles, in dialog units.
struct DialogTemplate {
    bool extended = false;
    DWORD style = 0;
    DWORD exStyle = 0;
    bool hasMenu = false;
    std::wstring className;  // empty for the standard class or an ordinal
    short x = 0, y = 0, cx = 0, cy = 0;
    // Font, when the template sets one (DS_SETFONT).
    bool setFont = false;
    WORD pointSize = 0;
    WORD weight = 0;
    bool italic = false;
    std::wstring face;
    std::vector<RECT> items;  // left, top, width, height of each item

    // Parses template bytes; nothing when they are malformed or cut short.
    static std::optional<DialogTemplate> Parse(const uint8_t* data, size_t size);
    // Reads the RT_DIALOG resource templateId of module.
    static std::optional<DialogTemplate> Load(HMODULE module, WORD templateId);
};
