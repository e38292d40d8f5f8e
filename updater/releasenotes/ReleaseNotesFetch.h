#pragma once
#include <windows.h>

#include <string>

#include "ReleaseNotePage.h"  // kReleaseNotesSizeLimit
#include "ReleaseNotesSettings.h"

// The release-notes XML of a platform, fetched from the release-notes server
// in English and then in the user's interface language.

// The query's release-notes step: the notes of the service's new version as
// the page the new-version dialog shows, fetched and selected for the
// platform; an empty page when none arrived. Gives up when the quit event is set.
void PrepareReleaseNotePage(HANDLE quitEvent, const ReleaseNotesSettings& settings, const std::wstring& platform,
                            const std::wstring& product);

// The text of the document in the user's language when it arrived, else the
// English one, else empty. Gives up when the quit event is set.
std::wstring DownloadVDRS(HANDLE quitEvent, const ReleaseNotesSettings& settings, const std::wstring& platform,
                          const std::wstring& product);
// 1 when the output file was prepared (whatever the download gave), else 0.
// The download's own result goes to *downloadResult when asked for.
int DownloadVDRSByLan(HANDLE quitEvent, const ReleaseNotesSettings& settings, const std::wstring& platform,
                      const std::wstring& product, const std::wstring& languageTag, const std::wstring& outputPath,
                      DWORD* downloadResult = nullptr);
std::wstring GetUserLanguageTag();
// "<program folder>\VRupdate_<namePart>.tmp"; empty when the program path cannot be had.
std::wstring GetModuleTempFile(const std::wstring& namePart);
