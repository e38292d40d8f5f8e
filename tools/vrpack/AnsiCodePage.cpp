/*
 * Converts text between UTF-8 and a numbered legacy code page, reporting failure through a bool
 * result. The two free functions form a strict UTF-8 to UTF-16 decoder and its reverse. On
 * Windows, text passes through UTF-16 in both directions, because the system calls map code pages
 * to and from wide characters. Elsewhere iconv converts directly, and the decoder only validates
 * the input to Encode.
 */
#include "AnsiCodePage.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>

#include <cerrno>
#include <vector>
#endif

// Returns false at the first malformed sequence, leaving in out whatever was decoded before it, so
// callers must check the result before using out.
bool Utf8ToUtf16(const std::string& utf8, std::u16string& out) {
    out.clear();
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        // The lead byte's high bits give the number of continuation bytes; a stray continuation
        // byte such as 0x80 matches no pattern and yields -1.
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (extra < 0 || (extra > 0 && i + static_cast<size_t>(extra) >= utf8.size())) return false;
        // The mask keeps only the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three
        // continuation bytes.
        char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            unsigned char t = static_cast<unsigned char>(utf8[i + static_cast<size_t>(k)]);
            if ((t >> 6) != 2) return false;
            cp = (cp << 6) | (t & 0x3F);
        }
        // Smallest code point allowed for each length, which rejects overlong forms: C0 80 decodes
        // to 0, below 0x80.
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        if (cp >= 0x10000) {
            // Split into a surrogate pair: U+1F600 becomes 0xF600, giving 0xD83D and 0xDE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

std::string Utf16ToUtf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // The bounds test must precede the look at text[i + 1]; the pre-increment below then
        // consumes the low surrogate.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

#ifdef _WIN32
bool AnsiCodePage::IsAvailable() const { return IsValidCodePage(m_codePage) != FALSE; }

bool AnsiCodePage::Encode(const std::string& utf8, std::string& ansi) const {
    ansi.clear();
    std::u16string wide;
    if (!Utf8ToUtf16(utf8, wide)) return false;
    // A zero length makes WideCharToMultiByte fail, so empty text has to succeed here.
    if (wide.empty()) return true;
    auto* w = reinterpret_cast<const wchar_t*>(wide.data());
    const int wn = static_cast<int>(wide.size());
    BOOL usedDefault = FALSE;
    // Code pages such as UTF-7/UTF-8 reject the flags; none of those is an ANSI code page.
    int n = WideCharToMultiByte(m_codePage, WC_NO_BEST_FIT_CHARS, w, wn, nullptr, 0, nullptr, &usedDefault);
    if (n <= 0) return false;
    ansi.resize(static_cast<size_t>(n));
    WideCharToMultiByte(m_codePage, WC_NO_BEST_FIT_CHARS, w, wn, ansi.data(), n, nullptr, &usedDefault);
    // With best-fit mapping off, an unmappable character becomes the default character and sets
    // this flag, so lossy conversions return false even though ansi has been filled.
    return !usedDefault;
}

bool AnsiCodePage::Decode(const std::string& ansi, std::string& utf8) const {
    utf8.clear();
    if (ansi.empty()) return true;
    const int an = static_cast<int>(ansi.size());
    // The first call only measures; the flag makes undecodable bytes an error instead of silently
    // replacing them.
    int n = MultiByteToWideChar(m_codePage, MB_ERR_INVALID_CHARS, ansi.data(), an, nullptr, 0);
    if (n <= 0) return false;
    std::u16string wide(static_cast<size_t>(n), u'\0');
    MultiByteToWideChar(m_codePage, MB_ERR_INVALID_CHARS, ansi.data(), an, reinterpret_cast<wchar_t*>(wide.data()), n);
    utf8 = Utf16ToUtf8(wide);
    return true;
}
#else
namespace {
bool Convert(const char* to, const char* from, const std::string& in, std::string& out) {
    out.clear();
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // Four output bytes per input byte plus slack: 3 bytes in reserve 28, and empty input still
    // gets a real buffer.
    std::vector<char> buffer(in.size() * 4 + 16);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = buffer.data();
    size_t dstLeft = buffer.size();
    const bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1) && srcLeft == 0;
    iconv_close(cd);
    // iconv has advanced dst past the last byte written, so this range is exactly the output.
    if (ok) out.assign(buffer.data(), dst);
    return ok;
}

std::string IconvName(unsigned codePage) { return "CP" + std::to_string(codePage); }
}  // namespace

bool AnsiCodePage::IsAvailable() const {
    iconv_t cd = iconv_open("UTF-8", IconvName(m_codePage).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(cd);
    return true;
}

bool AnsiCodePage::Encode(const std::string& utf8, std::string& ansi) const {
    std::u16string check;
    // The decoded UTF-16 is discarded; a failed check short-circuits, so Convert never runs and
    // ansi stays untouched.
    return Utf8ToUtf16(utf8, check) && Convert(IconvName(m_codePage).c_str(), "UTF-8", utf8, ansi);
}

bool AnsiCodePage::Decode(const std::string& ansi, std::string& utf8) const {
    return Convert("UTF-8", IconvName(m_codePage).c_str(), ansi, utf8);
}
#endif
