/*
 * Reads a dotted version in one pass over its characters, giving up with an all-zero, invalid
 * result as soon as one breaks the form.
 */
#include "VersionNumber.h"

VersionNumber ParseVersionNumber(std::wstring_view text) noexcept {
    uint16_t parts[4] = {};
    size_t count = 0;
    size_t digits = 0;
    for (wchar_t c : text) {
        if (c == L'.') {
            // Refuses an empty part, as in "1..2.3", and a fourth dot before parts[4] could be
            // touched.
            if (digits == 0 || ++count == 4) return {};
            digits = 0;
        } else if (c >= L'0' && c <= L'9') {
            // Unsigned 16-bit arithmetic keeps the value modulo 65536 at every step.
            parts[count] = static_cast<uint16_t>(parts[count] * 10u + static_cast<unsigned>(c - L'0'));
            ++digits;
        } else {
            return {};
        }
    }
    if (digits == 0 || count != 3) return {};
    return VersionNumber{parts[0], parts[1], parts[2], parts[3], 1};
}
