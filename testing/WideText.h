#pragma once
#include <windows.h>

#include <string>
#include <string_view>

// UTF-8 <-> UTF-16 for the doubles and the tests (files, journals, messages),
// and environment variables in their paths.
namespace widetext {

inline std::string Utf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

inline std::wstring Utf16(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), n);
    return out;
}

// The text with its %VARIABLE% parts expanded; as it is when that fails.
inline std::wstring Expanded(const std::wstring& text) {
    std::wstring out(ExpandEnvironmentStringsW(text.c_str(), nullptr, 0), L'\0');
    if (out.empty()) return text;
    out.resize(ExpandEnvironmentStringsW(text.c_str(), out.data(), static_cast<DWORD>(out.size())));
    if (!out.empty() && out.back() == L'\0') out.pop_back();
    return out;
}

}  // namespace widetext
