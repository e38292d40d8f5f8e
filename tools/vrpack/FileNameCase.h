#pragma once
#include <string>
#include <string_view>

// File names as Windows compares them when it looks a file up: one UTF-16
// unit at a time, each by its uppercase, so two names that fold alike are one
// file in a folder. Portable, so vrpack warns alike on every system it runs on.
class FileNameCase {
public:
    // The simple uppercase of the Unicode character database where it is a
    // pair both ways, as in Windows' table: a letter whose uppercase has
    // another lowercase (micro sign, final sigma, dotless i, long s, title
    // case) stays as it is.
    static char16_t Upper(char16_t c);
    static std::u16string Fold(std::u16string_view name);
};
