#include "ResourceText.h"

std::wstring LoadResourceText(HINSTANCE module, UINT id) {
    const wchar_t* text = nullptr;
    // A zero buffer size hands out the resource itself, which is not terminated.
    const int length = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || !text) return {};
    return std::wstring(text, static_cast<size_t>(length));
}
