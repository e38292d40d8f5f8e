#include "ResourceText.h"

#include <cstdint>

namespace {

// Zero for a buffer size hands out the text inside the loaded resource itself.
const wchar_t* TextInResource(HINSTANCE module, UINT id, int& length) {
    const wchar_t* text = nullptr;
    length = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
    return length > 0 ? text : nullptr;
}

struct TableSearch {
    uintptr_t text;
    LANGID language;
};

BOOL CALLBACK HoldsText(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR param) {
    auto& search = *reinterpret_cast<TableSearch*>(param);
    const HRSRC table = FindResourceExW(module, type, name, language);
    const void* data = table ? LockResource(LoadResource(module, table)) : nullptr;
    if (!data) return TRUE;
    const auto from = reinterpret_cast<uintptr_t>(data);
    if (search.text < from || search.text >= from + SizeofResource(module, table)) return TRUE;
    search.language = language;
    return FALSE;
}

}  // namespace

std::wstring LoadResourceText(HINSTANCE module, UINT id) {
    int length = 0;
    const wchar_t* text = TextInResource(module, id, length);
    // The resource's text is not terminated.
    return text ? std::wstring(text, static_cast<size_t>(length)) : std::wstring();
}

LANGID ResourceTextLanguage(HINSTANCE module, UINT id) {
    int length = 0;
    const wchar_t* text = TextInResource(module, id, length);
    if (!text) return 0;
    // A string table holds sixteen texts; each language has its own copy of it.
    TableSearch search{reinterpret_cast<uintptr_t>(text), 0};
    EnumResourceLanguagesW(module, RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), HoldsText,
                           reinterpret_cast<LONG_PTR>(&search));
    return search.language;
}
