#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 read as strictly as the updater's MultiByteToWideChar with
// MB_ERR_INVALID_CHARS: no overlong forms, no surrogates, nothing above
// U+10FFFF, no sequence cut short.
class Utf8Text {
public:
    static constexpr size_t kValid = std::string_view::npos;
    struct Decoded {
        std::wstring text;      // UTF-16 on Windows, UTF-32 elsewhere; up to the first bad byte
        size_t badAt = kValid;  // offset of the first byte that is not UTF-8
    };
    static Decoded Decode(std::string_view bytes);
};
