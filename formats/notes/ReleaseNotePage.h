#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "VersionNumber.h"

// What the release notes become, apart from where they come from: the notes
// that apply, their entities, the page's bytes. Portable, so that vrpack's
// notes check gives a publisher exactly what the updater would show.

// Release notes are a few kilobytes; the document is held several times over
// while it is read (bytes, UTF-16, the parser), so a larger one is refused
// rather than let it exhaust a 32-bit process.
constexpr unsigned long long kReleaseNotesSizeLimit = 16ull << 20;

struct ReleaseNoteEntry {
    VersionNumber from;  // first version the note applies to
    VersionNumber to;    // last version the note applies to
    std::wstring text;   // HTML
};

// Whether the updater lists an entry at all: both ends of its range
// well-formed, and a note.
bool IsListedNote(const ReleaseNoteEntry& entry) noexcept;

// The listed entries whose range holds the reference version (both ends
// included), ascending by from; of equal froms the earliest wins. Their
// places in the list, in the order they are shown.
std::vector<size_t> ApplicableNotes(const std::vector<ReleaseNoteEntry>& entries, const VersionNumber& reference);

// The applicable notes' texts joined by "<BR />": the page's fragment.
std::wstring JoinApplicableNotes(const std::vector<ReleaseNoteEntry>& entries, const VersionNumber& reference) noexcept;

// Whether the XML declares a document type before its root element (after
// the XML declaration, comments and processing instructions). The notes
// format has none, and one from the network could make the parser read local
// files, reach other hosts or expand entities without end.
bool HasDocumentTypeDeclaration(std::wstring_view xml) noexcept;

// Release notes nest a few elements deep: project, platform, version,
// content, info and the markup of a note. Parsers read the nesting on the
// reading thread's stack, MSXML on the query thread's (Windows' msxml3 sets
// no depth of its own; Wine's stops past 257), and a document nested deeper
// than this is refused before any parser reads it, by the updater and by
// vrpack's check alike.
constexpr size_t kReleaseNotesDepthLimit = 128;

// The first element of the XML that lies deeper than the limit (the root
// element is at depth 1): the index of its "<" in the text, or npos when
// there is none. Comments, CDATA sections, processing instructions and
// quoted attribute values are not markup. The text need not be well-formed:
// whatever the count, the parser has the last word on that.
size_t FindElementDeeperThan(std::wstring_view xml, size_t limit) noexcept;

// "&lt;", "&lt", "&gt;", "&quot;", "&apos;", "&amp;" decoded, in this order,
// each once over the whole text.
std::wstring UnescapeEntities(std::wstring_view text) noexcept;

// The page's first line, before the fragment.
extern const wchar_t kReleaseNotePageHeader[];

// UTF-8 of a wide text (UTF-16 on Windows, UTF-32 elsewhere); a lone
// surrogate becomes U+FFFD as the system's conversion makes it. False when
// there is no memory for the result.
bool ToUtf8(std::wstring_view text, std::string& out) noexcept;

// The page's bytes for a fragment: the header line and the fragment in UTF-8,
// or nothing at all for an empty fragment. header and body say whether each
// could be had (false only without memory); bytes is empty unless both were.
struct ReleaseNotePage {
    std::string bytes;
    bool header = false, body = false;
};
ReleaseNotePage BuildReleaseNotePage(std::wstring_view fragment) noexcept;
// The same, throwing std::bad_alloc without memory.
std::string ReleaseNotePageBytes(std::wstring_view fragment);
