/*
 * Screens release-notes XML before it is parsed and turns the parsed entries into the UTF-8 bytes
 * of a page. The two scans work on the raw text: HasDocumentTypeDeclaration looks at the prolog,
 * and FindElementDeeperThan counts nesting on the understanding that declarations were refused
 * first. On the other side, ApplicableNotes picks entries by version, JoinApplicableNotes strings
 * their texts together, and BuildReleaseNotePage encodes the result through ToUtf8. No state is
 * kept between calls, and the noexcept functions that build strings turn a lack of memory into an
 * empty result or a false flag.
 */
#include "ReleaseNotePage.h"

#include <map>
#include <new>

#include "ReplaceAll.h"

const wchar_t kReleaseNotePageHeader[] = L"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n";

namespace {

constexpr wchar_t kSeparator[] = L"<BR />";

// substr cuts at the end of the text, so a text shorter than the prefix simply compares unequal.
bool StartsWith(std::wstring_view text, std::wstring_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Expects a code point up to 0x10FFFF that is no surrogate, which ToUtf8 sees to. U+20AC, for
// example, takes the three-byte branch and gives E2 82 AC.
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

bool IsListedNote(const ReleaseNoteEntry& entry) noexcept {
    // The flags have to be tested here because comparing versions ignores them: a malformed bound
    // would otherwise count as 0.0.0.0.
    return entry.from.valid && entry.to.valid && !entry.text.empty();
}

std::vector<size_t> ApplicableNotes(const std::vector<ReleaseNoteEntry>& entries, const VersionNumber& reference) {
    std::map<VersionNumber, size_t> taken;
    for (size_t i = 0; i < entries.size(); ++i) {
        const ReleaseNoteEntry& entry = entries[i];
        // try_emplace leaves an existing key alone, so if entries 3 and 7 start at the same
        // version, 3 stays. The map's order by key then gives the ascending order.
        if (IsListedNote(entry) && entry.from <= reference && reference <= entry.to) taken.try_emplace(entry.from, i);
    }
    std::vector<size_t> shown;
    for (const auto& [from, place] : taken) shown.push_back(place);
    return shown;
}

std::wstring JoinApplicableNotes(const std::vector<ReleaseNoteEntry>& entries,
                                 const VersionNumber& reference) noexcept {
    try {
        std::wstring fragment;
        for (size_t place : ApplicableNotes(entries, reference)) {
            // Listed notes are never empty, so the fragment is empty only before the first one and
            // separators fall only between notes.
            if (!fragment.empty()) fragment += kSeparator;
            fragment += entries[place].text;
        }
        return fragment;
    } catch (const std::bad_alloc&) {
        // The caller can't tell this from the case where no note applies.
        return {};
    }
}

std::wstring UnescapeEntities(std::wstring_view text) noexcept {
    try {
        std::wstring result(text);
        // The form with the semicolon goes first; otherwise the shorter one would match inside it
        // and leave a stray ";" behind.
        ReplaceAll(result, L"&lt;", L"<");
        ReplaceAll(result, L"&lt", L"<");
        ReplaceAll(result, L"&gt;", L">");
        ReplaceAll(result, L"&quot;", L"\"");
        ReplaceAll(result, L"&apos;", L"'");
        // Last, so that an ampersand it produces starts no further decoding: "&amp;lt;" ends as
        // "&lt;" and not as "<".
        ReplaceAll(result, L"&amp;", L"&");
        return result;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

bool HasDocumentTypeDeclaration(std::wstring_view xml) noexcept {
    // A byte order mark isn't among the white space skipped below and would hide the prolog.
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
            // Searching from 4 keeps the opening's own dashes from serving as part of the end
            // mark.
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

namespace {

// Characters that may begin an element's name; anything else after "<" is
// no tag (and not well-formed, which the parser reports).
bool StartsName(wchar_t c) {
    // Every character from 0x80 up is accepted, which is wider than XML's own rule.
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L'_' || c == L':' || c >= 0x80;
}

// Where a tag that opens at `at` ends: the index of its ">", or npos when
// the text ends first. A start tag's attribute values may hold ">" (and,
// not well-formed, "<") inside their quotes.
size_t TagEnd(std::wstring_view xml, size_t at, bool attributes) {
    // Holds the quote character that is open, and only the same one closes it, so an apostrophe or
    // a ">" inside double quotes is passed over.
    wchar_t quote = 0;
    for (size_t i = at + 1; i < xml.size(); ++i) {
        const wchar_t c = xml[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (attributes && (c == L'"' || c == L'\'')) {
            quote = c;
        } else if (c == L'>') {
            return i;
        }
    }
    return std::wstring_view::npos;
}

}  // namespace

size_t FindElementDeeperThan(std::wstring_view xml, size_t limit) noexcept {
    constexpr size_t npos = std::wstring_view::npos;
    // Sections that run to a fixed end and hold no markup.
    struct Section {
        std::wstring_view start, end;
    };
    constexpr Section kSections[] = {{L"<!--", L"-->"}, {L"<![CDATA[", L"]]>"}, {L"<?", L"?>"}};
    size_t depth = 0;
    size_t at = 0;
    while ((at = xml.find(L'<', at)) != npos) {
        const std::wstring_view rest = xml.substr(at);
        const Section* section = nullptr;
        for (const Section& s : kSections)
            if (StartsWith(rest, s.start)) section = &s;
        if (section) {
            // Jumping to the section's end keeps tags written inside a comment or CDATA from being
            // counted.
            const size_t end = xml.find(section->end, at + section->start.size());
            // Cut short: nothing deeper follows.
            if (end == npos) return npos;
            at = end + section->end.size();
            continue;
        }
        const bool endTag = StartsWith(rest, L"</");
        // A declaration ("<!" other than the above) is refused before this
        // count; a stray "<" the parser refuses where it stands.
        if (!endTag && !StartsWith(rest, L"<!") && !(rest.size() > 1 && StartsName(rest[1]))) {
            ++at;
            continue;
        }
        const size_t close = TagEnd(xml, at, !endTag && rest[1] != L'!');
        if (close == npos) return npos;
        if (endTag) {
            // Surplus end tags leave the depth at 0. Being unsigned, it would otherwise wrap to a
            // huge value and upset the test against the limit.
            if (depth > 0) --depth;
        } else if (rest[1] != L'!') {
            // An empty-element tag lies one deeper as well, but leaves nothing open.
            if (depth + 1 > limit) return at;
            // The limit was tested before this step. With a limit of 2, a and b opened inside each
            // other bring the depth to 2, and an element c within b is reported, even an empty
            // one.
            if (xml[close - 1] != L'/') ++depth;
        }
        at = close + 1;
    }
    return npos;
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
                    // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                    // The low half is then skipped.
                    c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00);
                    ++i;
                }
            }
            // A surrogate still here had no partner.
            if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
            AppendUtf8(c, out);
        }
        return true;
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    }
}

ReleaseNotePage BuildReleaseNotePage(std::wstring_view fragment) noexcept {
    ReleaseNotePage page;
    if (fragment.empty()) {
        // Both flags are true with no bytes, which sets an empty page apart from one that failed
        // for lack of memory.
        page.header = page.body = true;
        return page;
    }
    std::string header, body;
    page.header = ToUtf8(kReleaseNotePageHeader, header);
    // Encoded even if the header failed, so that each flag tells of its own part.
    page.body = ToUtf8(fragment, body);
    if (!page.header || !page.body) return page;
    try {
        page.bytes = std::move(header) + body;
    } catch (const std::bad_alloc&) {
        // Memory running out while the two are joined is reported as a missing body.
        page.body = false;
    }
    return page;
}

std::string ReleaseNotePageBytes(std::wstring_view fragment) {
    ReleaseNotePage page = BuildReleaseNotePage(fragment);
    if (!page.header || !page.body) throw std::bad_alloc();
    // A member isn't moved from by itself on return; without the move the bytes would be copied.
    return std::move(page.bytes);
}
