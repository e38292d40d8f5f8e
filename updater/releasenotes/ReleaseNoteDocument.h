#pragma once
#include <string>
#include <vector>

#include "ReleaseNotePage.h"
#include "VersionNumber.h"

// The release notes that apply to the service's version, as a small HTML page
// in the user's temporary folder for the new-version dialog's browser.

// The notes of the release-notes XML whose range holds the reference version
// (the setting Version; a missing or malformed one counts as 0.0.0.0),
// ascending by their first version, joined by "<BR />". Empty when nothing
// applies or the XML is unusable. The product name plays no part.
std::wstring BuildReleaseNoteText(const std::wstring& platform, const std::wstring& product, const std::wstring& xml,
                                  const std::wstring& referenceVersion) noexcept;

// Writes the page: a charset meta line, LF, then the fragment, all UTF-8. An
// empty fragment leaves an empty page.
void WriteTmpReleaseNoteFile(const std::wstring& fragment) noexcept;

// <user's temp folder>Veltrana\VRUpdateReleaseNote.htm, the folder created
// when missing; empty when the temp folder cannot be had.
std::wstring GetReleaseNotePath() noexcept;
