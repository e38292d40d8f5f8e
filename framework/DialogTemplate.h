#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A dialog template resource read as the dialog manager reads it, standard
// or extended: header, font and items (rectangles in dialog units), and
// where each item lies in the bytes, so that a copy can change one field.
struct DialogTemplate {
    struct Item {
        RECT rect{};  // left, top, width, height
        int id = 0;
        std::wstring className;  // empty for a predefined class (an ordinal)
        // Offsets into the template: the item (from its DWORD boundary), its class field.
        size_t begin = 0, classBegin = 0, classEnd = 0, end = 0;
    };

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
    size_t headerEnd = 0;  // where the first item's DWORD boundary is sought
    std::vector<Item> items;

    // Parses template bytes; nothing when they are malformed or cut short.
    static std::optional<DialogTemplate> Parse(const uint8_t* data, size_t size);
    // Reads the RT_DIALOG resource templateId of module.
    static std::optional<DialogTemplate> Load(HMODULE module, WORD templateId);
};
