#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "VersionNumber.h"

// The release notes that apply to the service's version, as a small HTML page
// in the user's temporary folder for the new-version dialog's browser.

struct ReleaseNoteEntry {
    VersionNumber from;  // first version the note applies to
    VersionNumber to;    // last version the note applies to
    std::wstring text;   // HTML
};

// The Version value of the updater's key (machine hive, 32-bit view);
// 0.0.0.0 when it is missing or malformed.
VersionNumber ReadReferenceVersion() noexcept;

// The notes of the release-notes XML whose range holds the reference version,
// ascending by their first version, joined by "<BR />". Empty when nothing
// applies or the XML is unusable. The product name plays no part.
std::wstring BuildReleaseNoteText(const std::wstring& platform, const std::wstring& product,
                                  const std::wstring& xml) noexcept;

// The entries of that list whose range holds the reference version (both ends
// included), ascending by from; of equal froms the earliest wins. Joined by "<BR />".
std::wstring JoinApplicableNotes(const std::vector<ReleaseNoteEntry>& entries, const VersionNumber& reference) noexcept;

// Whether the XML declares a document type before its root element (after
// the XML declaration, comments and processing instructions). The notes
// format has none, and one from the network could make the parser read local
// files, reach other hosts or expand entities without end.
bool HasDocumentTypeDeclaration(std::wstring_view xml) noexcept;

// "&lt;", "&lt", "&gt;", "&quot;", "&apos;", "&amp;" decoded, in this order,
// each once over the whole text.
std::wstring UnescapeEntities(std::wstring_view text) noexcept;

// Writes the page: a charset meta line, LF, then the fragment, all UTF-8. An
// empty fragment leaves an empty page.
void WriteTmpReleaseNoteFile(const std::wstring& fragment) noexcept;

// <user's temp folder>Veltrana\VRUpdateReleaseNote.htm, the folder created
// when missing; empty when the temp folder cannot be had.
std::wstring GetReleaseNotePath() noexcept;
