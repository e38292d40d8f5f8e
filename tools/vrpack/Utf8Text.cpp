/*
 * Decodes one sequence per round of the loop and stops at the first bad one, returning the text so
 * far and, in badAt, the offset of that sequence's lead byte.
 */
#include "Utf8Text.h"

Utf8Text::Decoded Utf8Text::Decode(std::string_view bytes) {
    Decoded out;
    out.text.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char lead = static_cast<unsigned char>(bytes[i]);
        char32_t c = 0;
        size_t length = 0;
        char32_t lowest = 0;
        if (lead < 0x80) {
            c = lead, length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            c = lead & 0x1F, length = 2, lowest = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            c = lead & 0x0F, length = 3, lowest = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            c = lead & 0x07, length = 4, lowest = 0x10000;
        } else {
            out.badAt = i;
            return out;
        }
        // Checked first, as the loop below would otherwise read past the end.
        if (bytes.size() - i < length) {
            out.badAt = i;
            return out;
        }
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) {
                out.badAt = i;
                return out;
            }
            c = (c << 6) | (next & 0x3F);
        }
        // Catches what the lead byte lets through: E0 80 80 gives 0, below the 0x800 a three-byte
        // form must reach, and ED A0 80 gives the surrogate 0xD800.
        if (c < lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out.badAt = i;
            return out;
        }
        if constexpr (sizeof(wchar_t) == 2) {
            if (c >= 0x10000) {
                // U+1F600 leaves 0xF600 here: the upper bits, 0x3D, make 0xD83D and the lower ten,
                // 0x200, make 0xDE00.
                out.text += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
                out.text += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
                i += length;
                continue;
            }
        }
        out.text += static_cast<wchar_t>(c);
        i += length;
    }
    return out;
}
