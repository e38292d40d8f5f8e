/*
 * Turns parsed release-note entries into the bytes of an HTML page, without touching files or COM.
 * Entries are chosen by version range and joined into one fragment, which is then encoded as UTF-8
 * behind a fixed header. Two helpers serve the XML reading that comes before: one unescapes a
 * note's text, the other spots a declaration ahead of the root element. Running out of memory
 * gives an empty or false result in the noexcept functions, but ReleaseNotePageBytes throws.
 */
#include "ReleaseNotePage.h"

#include <map>
#include <new>

#include "ReplaceAll.h"

// The charset named here must agree with the encoding ToUtf8 produces.
const wchar_t kReleaseNotePageHeader[] = L"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n";

namespace {

constexpr wchar_t kSeparator[] = L"<BR />";

bool StartsWith(std::wstring_view text, std::wstring_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// U+00E9 takes the two-byte branch: 0xC0 | 3 and 0x80 | 0x29 give C3 A9. Nothing here rejects
// surrogates or values above 0x10FFFF, so the caller replaces them first.
void AppendUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::wstring JoinApplicableNotes(const std::vector<ReleaseNoteEntry>& entries,
                                 const VersionNumber& reference) noexcept {
    try {
        // Keyed by first version, so the joining loop runs in ascending order whatever the
        // document's order; of two entries with the same key, try_emplace keeps the earlier. The
        // pointers refer into entries, which outlives the map.
        std::map<VersionNumber, const std::wstring*> taken;
        for (const ReleaseNoteEntry& entry : entries)
            if (entry.from <= reference && reference <= entry.to) taken.try_emplace(entry.from, &entry.text);
        std::wstring fragment;
        for (const auto& [from, text] : taken) {
            if (!fragment.empty()) fragment += kSeparator;
            fragment += *text;
        }
        return fragment;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::wstring UnescapeEntities(std::wstring_view text) noexcept {
    try {
        std::wstring result(text);
        ReplaceAll(result, L"&lt;", L"<");
        // Must follow the form with the semicolon; run first, it would leave that semicolon behind
        // in the text.
        ReplaceAll(result, L"&lt", L"<");
        ReplaceAll(result, L"&gt;", L">");
        ReplaceAll(result, L"&quot;", L"\"");
        ReplaceAll(result, L"&apos;", L"'");
        // Last, so that text escaped twice loses one level only: "&amp;lt;" ends as "&lt;".
        ReplaceAll(result, L"&amp;", L"&");
        return result;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

bool HasDocumentTypeDeclaration(std::wstring_view xml) noexcept {
    if (StartsWith(xml, L"\xFEFF")) xml.remove_prefix(1);
    // The prolog: white space, the XML declaration, processing instructions
    // and comments, up to the root element.
    for (;;) {
        const size_t next = xml.find_first_not_of(L" \t\r\n");
        if (next == std::wstring_view::npos) return false;
        xml.remove_prefix(next);
        if (StartsWith(xml, L"<?")) {
            const size_t end = xml.find(L"?>");
            if (end == std::wstring_view::npos) return false;
            xml.remove_prefix(end + 2);
        } else if (StartsWith(xml, L"<!--")) {
            // Starting at 4 keeps the opening's own dashes from being taken for the comment's end.
            const size_t end = xml.find(L"-->", 4);
            if (end == std::wstring_view::npos) return false;
            xml.remove_prefix(end + 3);
        } else {
            // "<!DOCTYPE" (in any case: no parser is given the chance to
            // read it otherwise) or any other declaration.
            return StartsWith(xml, L"<!");
        }
    }
}

bool ToUtf8(std::wstring_view text, std::string& out) noexcept {
    try {
        out.clear();
        out.reserve(text.size());
        for (size_t i = 0; i < text.size(); ++i) {
            char32_t c = static_cast<char32_t>(text[i]);
            if constexpr (sizeof(wchar_t) == 2) {
                if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                    text[i + 1] <= 0xDFFF) {
                    // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra increment then
                    // skips the low half.
                    c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00);
                    ++i;
                }
            }
            // A surrogate still here had no partner; U+FFFD takes its place, since UTF-8 cannot
            // encode it.
            if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
            AppendUtf8(c, out);
        }
        return true;
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    }
}

std::string ReleaseNotePageBytes(std::wstring_view fragment) {
    if (fragment.empty()) return {};
    std::string header, body;
    if (!ToUtf8(kReleaseNotePageHeader, header) || !ToUtf8(fragment, body)) throw std::bad_alloc();
    return header + body;
}
