/*
 * Fetches the release-notes XML and has the page for the new-version dialog written from it.
 * PrepareReleaseNotePage drives the whole path: download, read, pick the notes, write the page.
 * The English document is fetched first, and one in the user's language replaces it when its
 * download succeeds. The steps hand their data over in temporary files in the executable's folder,
 * which TempFile deletes at the end of each scope. Most failures are logged and end in empty text
 * rather than an error for the caller.
 */
#include "ReleaseNotesFetch.h"

#include <cstdio>
#include <cwctype>
#include <memory>
#include <string>

#include "CSimpleDownloader.h"
#include "ExecutableFolder.h"
#include "FailureLog.h"
#include "ReleaseNoteDocument.h"
#include "ReplaceAll.h"
#include "UpdateLog.h"
#include "WinHandle.h"

namespace {
// Deletes its file when it goes, on every way out.
class TempFile {
public:
    explicit TempFile(std::wstring path) : m_path(std::move(path)) {}
    ~TempFile() {
        if (!m_path.empty()) DeleteFileW(m_path.c_str());
    }
    // Two owners of one path would each delete it, the second perhaps after the name had been used
    // again.
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::wstring& Path() const { return m_path; }

private:
    std::wstring m_path;
};

bool SameTextIgnoringCase(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() && _wcsicmp(a.c_str(), b.c_str()) == 0;
}

// Text mode (CR LF reads as LF), in chunks of at most 1023 bytes, each kept
// up to its first zero byte; then UTF-8, or nothing when it is not UTF-8.
std::wstring ReadDocument(const std::wstring& path) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(_wfopen(path.c_str(), L"rt"), &std::fclose);
    if (!file) return {};
    std::string bytes;
    char buffer[1024];
    for (;;) {
        std::fill(std::begin(buffer), std::end(buffer), '\0');
        size_t read = std::fread(buffer, 1, 1023, file.get());
        if (read == 0) break;
        // A zero byte cuts its own chunk only, and reading goes on with the next one. Bytes are
        // gathered before decoding, so a UTF-8 sequence split between two chunks stays whole.
        bytes.append(buffer, strnlen(buffer, read));
        if (read < 1023) break;
    }
    file.reset();
    if (bytes.empty()) return {};
    // The first call only counts and validates. With an explicit length the count holds no
    // terminator, so the string is sized to exactly n.
    int n =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0) {
        LogFailure(L"Reading the release notes as UTF-8", GetLastError());
        return {};
    }
    std::wstring text(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), text.data(), n);
    return text;
}
}  // namespace

// Empty when the folder is unknown; TempFile then has nothing to delete. Each role needs its own
// namePart, as the name holds nothing else that varies.
std::wstring GetModuleTempFile(const std::wstring& namePart) {
    std::wstring folder = GetExecutableFolder();
    return folder.empty() ? folder : folder + L"\\VRupdate_" + namePart + L".tmp";
}

// Language in lower case and country in upper case, such as "de-DE", taken from the user's display
// language rather than the regional format. Without a language, the country stands alone.
std::wstring GetUserLanguageTag() {
    LCID locale = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
    wchar_t language[10] = L"", country[10] = L"";
    if (!GetLocaleInfoW(locale, LOCALE_SISO639LANGNAME, language, 10)) language[0] = 0;
    if (!GetLocaleInfoW(locale, LOCALE_SISO3166CTRYNAME, country, 10)) country[0] = 0;
    std::wstring lower = language, upper = country;
    for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
    for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(c));
    return lower.empty() ? upper : lower + L"-" + upper;
}

// Returns 0 only when the output file cannot be made. A 1 says that the file was made, even if the
// download failed and left it empty, so a caller that needs the download's outcome must pass
// downloadResult.
int DownloadVDRSByLan(HANDLE quitEvent, const ReleaseNotesSettings& settings, const std::wstring& platform,
                      const std::wstring& product, const std::wstring& languageTag, const std::wstring& outputPath,
                      DWORD* downloadResult) {
    // Set before the first way out, so a caller never reads an unset value when the output file
    // cannot be made.
    if (downloadResult) *downloadResult = CSimpleDownloader::LOCAL_ERROR;
    // Made (or emptied) at once: the caller reads it whatever the download gives.
    if (!WinHandle(CreateFileW(outputPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                               nullptr))) {
        WriteLog(L"DownloadVDRSByLan, CreateTmp file:%s error", outputPath.c_str());
        return 0;
    }

    std::wstring url = settings.urlTemplate;
    ReplaceAll(url, L"{PLATFORM}", platform);
    ReplaceAll(url, L"{PRODUCT}", product);
    ReplaceAll(url, L"{LAN}", languageTag);
    WriteLog(L"VDRS start Query: platform:%s, Lan:%s", platform.c_str(), languageTag.c_str());

    CSimpleDownloader downloader(quitEvent, settings.retryWaitMs);
    downloader.SetSizeLimit(kReleaseNotesSizeLimit);
    // The download lands here and is copied to the output only on DOWNLOAD_OK, so a partial one
    // never reaches it. Both language rounds use this name; the destructor clears the file before
    // the second begins.
    TempFile temp(GetModuleTempFile(L"DOWNLOADTMP"));
    DWORD result = downloader.Download(url, temp.Path());
    if (downloadResult) *downloadResult = result;
    switch (result) {
        case CSimpleDownloader::DOWNLOAD_OK:
            WriteLog(L"VDRS: found %s successfully.", languageTag.c_str());
            Succeeded(CopyFileW(temp.Path().c_str(), outputPath.c_str(), FALSE), L"CopyFileW of the release notes");
            break;
        case CSimpleDownloader::NETWORK_ERROR: WriteLog(L"VDRS: network error"); break;
        default: WriteLog(L"VDRS: other error, %s, abort.", languageTag.c_str()); break;
    }
    return 1;
}

std::wstring DownloadVDRS(HANDLE quitEvent, const ReleaseNotesSettings& settings, const std::wstring& platform,
                          const std::wstring& product) {
    if (!quitEvent) {
        WriteLog(L"DownloadVDRS, wait handle is NULL");
        return {};
    }
    TempFile output(GetModuleTempFile(L"VDRS"));
    if (DownloadVDRSByLan(quitEvent, settings, platform, product, L"en-US", output.Path()) == 1) {
        std::wstring tag = GetUserLanguageTag();
        // The tag's case may differ from the literal's, and an English user needs no second
        // download.
        if (!SameTextIgnoringCase(tag, L"en-US")) {
            // Into a file of its own: a failed second download must not empty
            // the English document that arrived.
            TempFile translated(GetModuleTempFile(L"VDRSLAN"));
            DWORD result = CSimpleDownloader::LOCAL_ERROR;
            DownloadVDRSByLan(quitEvent, settings, platform, product, tag, translated.Path(), &result);
            // After the move nothing is left under the translated name, so its destructor finds no
            // file; output's destructor deletes the moved document.
            if (result == CSimpleDownloader::DOWNLOAD_OK)
                Succeeded(MoveFileExW(translated.Path().c_str(), output.Path().c_str(), MOVEFILE_REPLACE_EXISTING),
                          L"MoveFileExW of the translated release notes");
        }
    }
    // The text is read before output's destructor removes the file.
    return ReadDocument(output.Path());
}

void PrepareReleaseNotePage(HANDLE quitEvent, const ReleaseNotesSettings& settings, const std::wstring& platform,
                            const std::wstring& product) {
    std::wstring xml = DownloadVDRS(quitEvent, settings, platform, product);
    std::wstring notes;
    if (!xml.empty()) notes = BuildReleaseNoteText(platform, product, xml, settings.referenceVersion);
    // Called even without notes: the empty fragment clears a page from an earlier run, which the
    // dialog could otherwise show as current.
    WriteTmpReleaseNoteFile(notes);
}
