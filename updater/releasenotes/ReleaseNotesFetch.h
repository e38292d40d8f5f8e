#pragma once
#include <windows.h>

#include <string>

// The release-notes XML of a platform, fetched from the release-notes server
// in English and then in the user's interface language.

// Release notes are a few kilobytes; the document is held several times over
// while it is read (bytes, UTF-16, the parser), so a larger one is refused
// rather than let it exhaust a 32-bit process.
constexpr unsigned long long kReleaseNotesSizeLimit = 16ull << 20;

// The query's release-notes step: the notes of the service's new version as
// the page the new-version dialog shows, fetched and selected for the
// platform; an empty page when none arrived. Gives up when the quit event is set.
void PrepareReleaseNotePage(HANDLE quitEvent, const std::wstring& platform, const std::wstring& product);

// The text of the document in the user's language when it arrived, else the
// English one, else empty. Gives up when the quit event is set.
std::wstring DownloadVDRS(HANDLE quitEvent, const std::wstring& platform, const std::wstring& product);
// 1 when the output file was prepared (whatever the download gave), else 0.
// The download's own result goes to *downloadResult when asked for.
int DownloadVDRSByLan(HANDLE quitEvent, const std::wstring& platform, const std::wstring& product,
                      const std::wstring& languageTag, const std::wstring& outputPath, DWORD* downloadResult = nullptr);
// The URL template of the platform's notes (the setting VDRSURL), read now.
std::wstring GetVDRSURL(const std::wstring& platform);
std::wstring GetUserLanguageTag();
// "<program folder>\VRupdate_<namePart>.tmp"; empty when the program path cannot be had.
std::wstring GetModuleTempFile(const std::wstring& namePart);
