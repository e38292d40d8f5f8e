#include "CUnPack.h"

#include <sddl.h>

#include "CUtility.h"
#include "PackFileName.h"
#include "PackRecordWalker.h"
#include "PackTrailer.h"
#include "WinFileSource.h"

namespace {
const wchar_t kRun[] = L"CUnPack::Run";
const wchar_t kFindHeader[] = L"CUnPack::FindHeader";
const wchar_t kUnPackFiles[] = L"CUnPack::UnPackFiles";
const wchar_t kGetFolder[] = L"CUnPack::GetFolder";
constexpr DWORD kPiece = 1024;

std::wstring Widen(const char* ascii) { return std::wstring(ascii, ascii + strlen(ascii)); }

std::wstring FromThreadAnsi(const std::string& name) {
    if (name.empty()) return {};
    int n = MultiByteToWideChar(CP_THREAD_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_THREAD_ACP, 0, name.data(), static_cast<int>(name.size()), wide.data(), n);
    return wide;
}

// A hostile name must not be able to forge log lines.
std::wstring Printable(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text) {
        if (c < 0x20) {
            wchar_t escaped[8];
            _snwprintf(escaped, 8, L"\\x%02X", static_cast<unsigned>(c));
            escaped[7] = L'\0';
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

std::wstring WithoutTrailingSlash(const std::wstring& folder) {
    return (!folder.empty() && folder.back() == L'\\') ? folder.substr(0, folder.size() - 1) : folder;
}

bool IsLink(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Attributes of what sits at path itself, never of what a link points to.
DWORD OwnAttributes(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || IsLink(attributes)) return attributes;
    WinHandle handle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle && GetFileInformationByHandle(handle.Get(), &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    return attributes;
}

bool RunsAsAdministrator() {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof sid;
    BOOL member = FALSE;
    return CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size) &&
           CheckTokenMembership(nullptr, sid, &member) && member;
}

// Administrators and SYSTEM only, nothing inherited: nobody without those
// rights can plant or swap a file between extraction and launch.
const wchar_t kAdminOnly[] = L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";

class SecurityDescriptor {
public:
    explicit SecurityDescriptor(const wchar_t* sddl) {
        ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &m_sd, nullptr);
    }
    ~SecurityDescriptor() { LocalFree(m_sd); }
    SecurityDescriptor(const SecurityDescriptor&) = delete;
    SecurityDescriptor& operator=(const SecurityDescriptor&) = delete;
    PSECURITY_DESCRIPTOR Get() const { return m_sd; }

private:
    PSECURITY_DESCRIPTOR m_sd = nullptr;
};

void RestrictToAdministrators(const std::wstring& path) {
    // The descriptor carries the "protected" flag, so nothing is inherited from above.
    SecurityDescriptor sd(kAdminOnly);
    if (sd.Get()) SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, sd.Get());
}
}  // namespace

bool CUnPack::Run() {
    if (!m_hThread) {
        HANDLE thread = CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr);
        if (!thread) {
            CUtility::Log(L"[%s] CreateThread fail, error %lu", kRun, GetLastError());
            return false;
        }
        m_hThread.Reset(thread);
    }
    if (WaitForSingleObject(m_hThread.Get(), INFINITE) == WAIT_OBJECT_0) m_hThread.Reset();
    return true;
}

DWORD WINAPI CUnPack::ThreadProc(LPVOID self) {
    static_cast<CUnPack*>(self)->UnPackFiles();
    return 0;
}

std::wstring CUnPack::PackagePath() const {
    return m_strPackagePath.empty() ? CUtility::GetModulePath() : m_strPackagePath;
}

uint64_t CUnPack::FindHeader() {
    const std::wstring path = PackagePath();
    CUtility::Log(L"[%s] Name:%s", kFindHeader, path.c_str());
    WinFileSource source(path.c_str());
    if (!source.IsOpen()) {
        SetLastError(source.GetOpenError());
        CUtility::Log(L"[%s] Fail", kFindHeader);
        CUtility::FileException({source.GetOpenError(), path});
        return 0;
    }
    const PackTrailer trailer = PackTrailer::Locate(source);
    if (trailer.signSizeKnown) CUtility::Log(L"[%s] Sign Size:%d", kFindHeader, trailer.signSize);
    if (trailer.status != PackTrailer::Status::Ok) {
        CUtility::Log(L"[%s] Package damaged: %s", kFindHeader, Widen(PackTrailer::Describe(trailer.status)).c_str());
        return 0;
    }
    CUtility::Log(L"[%s] Header offset:%I64u", kFindHeader, trailer.headerOffset);
    return trailer.headerOffset;
}

void CUnPack::UnPackFiles() {
    const uint64_t offset = FindHeader();
    if (offset == 0) return;
    const std::wstring packagePath = PackagePath();
    WinFileSource source(packagePath.c_str());
    if (!source.IsOpen()) {
        SetLastError(source.GetOpenError());
        CUtility::FileException({source.GetOpenError(), packagePath});
        return;
    }

    // A download cut short has lost its trailer: what is read in its place
    // points anywhere, mostly far past the end, where a seek may or may not
    // fail depending on the file system.
    if (offset >= source.Size()) {
        CUtility::Log(L"[%s] Package damaged at offset %I64u: %s", kUnPackFiles, offset,
                      L"the first record lies at or past the end of the file");
        CUtility::Log(L"[%s] UnPack total %d files.", kUnPackFiles, 0);
        return;
    }

    PackRecordWalker walker(source, offset);
    PackRecordWalker::Record record;
    int32_t written = 0;
    char piece[kPiece];
    while (walker.Next(written, record)) {
        const std::wstring name = FromThreadAnsi(record.name);
        const std::wstring folder = GetFolder();
        if (!m_bFolderUsable) {
            CUtility::Log(L"[%s] Extraction folder %s is not usable, nothing is extracted", kUnPackFiles,
                          folder.c_str());
            break;
        }
        if (const char* why =
                WhyNotBareFileName(std::u16string_view(reinterpret_cast<const char16_t*>(name.data()), name.size()))) {
            CUtility::Log(L"[%s] Skip file name:%s (%s)", kUnPackFiles, Printable(name).c_str(), Widen(why).c_str());
            continue;
        }
        const std::wstring path = folder + name;
        CUtility::Log(L"[%s] UnPack file name:%s", kUnPackFiles, path.c_str());

        WinHandle file(
            CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            CUtility::FileException({GetLastError(), path});
            NoteLeftOver(path);
            continue;
        }
        // Whole pieces, then the rest (possibly an empty read and write).
        bool readOk = true, writeOk = true;
        DWORD writeError = 0;
        uint64_t pieces = record.header.dataSize / kPiece;
        const DWORD rest = static_cast<DWORD>(record.header.dataSize % kPiece);
        for (uint64_t i = 0; i <= pieces && readOk; ++i) {
            const DWORD want = i < pieces ? kPiece : rest;
            const int64_t got = source.Read(piece, want);
            readOk = got == static_cast<int64_t>(want);
            DWORD put = 0;
            if (got > 0 && writeOk && !WriteFile(file.Get(), piece, static_cast<DWORD>(got), &put, nullptr)) {
                writeOk = false;
                writeError = GetLastError();
            }
        }
        if (!readOk || !writeOk) {
            file.Reset();
            DeleteFileW(path.c_str());
            NoteLeftOver(path);
            if (!readOk) {
                CUtility::Log(L"[%s] Package damaged at offset %I64u: %s", kUnPackFiles, record.dataOffset,
                              Widen("read error in record data").c_str());
                break;
            }
            SetLastError(writeError);
            CUtility::FileException({writeError, path});
            continue;
        }
        ++written;
        LARGE_INTEGER length{};
        GetFileSizeEx(file.Get(), &length);
        CUtility::Log(L"[%s] UnPack count:%d len:%I64d File:%s", kUnPackFiles, written, length.QuadPart, path.c_str());
    }
    if (PackRecordWalker::IsDamage(walker.GetEnd()))
        CUtility::Log(L"[%s] Package damaged at offset %I64u: %s", kUnPackFiles, walker.EndOffset(),
                      Widen(PackRecordWalker::Describe(walker.GetEnd())).c_str());
    CUtility::Log(L"[%s] UnPack total %d files.", kUnPackFiles, written);
}

void CUnPack::NoteLeftOver(const std::wstring& path) {
    const DWORD error = GetLastError();
    if (CUtility::FileExists(path)) m_bLeftOverInPlace = true;
    SetLastError(error);
}

std::wstring CUnPack::GetFolder() {
    if (!m_strFolder.empty()) return m_strFolder;
    wchar_t temp[MAX_PATH + 1] = L"";
    DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    if (n == 0 || n > MAX_PATH) temp[0] = L'\0';
    m_strFolder = std::wstring(temp) + L"unpack\\";
    PrepareFolder();
    return m_strFolder;
}

void CUnPack::PrepareFolder() {
    const std::wstring path = WithoutTrailingSlash(m_strFolder);
    const DWORD found = OwnAttributes(path);
    if (found != INVALID_FILE_ATTRIBUTES) {
        if (IsLink(found) || !(found & FILE_ATTRIBUTE_DIRECTORY))
            RemoveLeftOver(path);
        else
            DeleteFolder();
    }

    const bool administrator = RunsAsAdministrator();
    BOOL created;
    if (administrator) {
        SecurityDescriptor sd(kAdminOnly);
        SECURITY_ATTRIBUTES sa{sizeof sa, sd.Get(), FALSE};
        created = CreateDirectoryW(path.c_str(), sd.Get() ? &sa : nullptr);
    } else {
        created = CreateDirectoryW(path.c_str(), nullptr);
    }

    const DWORD createError = GetLastError();
    const DWORD now = OwnAttributes(path);
    if (now == INVALID_FILE_ATTRIBUTES) {
        // No folder to be had there (the temporary folder itself is missing, say).
        m_bFolderUsable = false;
        SetLastError(createError);
        CUtility::Log(L"[%s] %s cannot be created", kGetFolder, path.c_str());
        return;
    }
    if (IsLink(now) || !(now & FILE_ATTRIBUTE_DIRECTORY)) {
        // A link that could not be removed would lead the files, and the
        // batch file run from here, somewhere else.
        m_bFolderUsable = false;
        CUtility::Log(L"[%s] %s is not a plain folder and cannot be replaced", kGetFolder, path.c_str());
        return;
    }
    // A left-over folder that could not be removed is reused, but nobody
    // else may write into it any longer.
    if (!created && administrator) RestrictToAdministrators(path);
}

void CUnPack::RemoveLeftOver(const std::wstring& path) {
    // Both calls act on the link itself, never on its target.
    const DWORD attributes = OwnAttributes(path);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveDirectoryW(path.c_str());
    else
        DeleteFileW(path.c_str());
}

void CUnPack::DeleteFolder() {
    if (m_strFolder.empty()) return;
    const std::wstring path = WithoutTrailingSlash(m_strFolder);
    const DWORD attributes = OwnAttributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
    if (IsLink(attributes)) {
        RemoveLeftOver(path);
        return;
    }
    {
        // Held without delete sharing, so the folder cannot be swapped for a
        // link while its entries are deleted.
        WinHandle pin(CreateFileW(path.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        WIN32_FIND_DATAW entry;
        FindHandle find(FindFirstFileW((m_strFolder + L"*").c_str(), &entry));
        if (find) {
            do {
                const std::wstring name = entry.cFileName;
                if (name == L"." || name == L"..") continue;
                const std::wstring entryPath = m_strFolder + name;
                if (entry.dwFileAttributes == FILE_ATTRIBUTE_DIRECTORY) continue;
                if (IsLink(entry.dwFileAttributes) && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    RemoveDirectoryW(entryPath.c_str());
                else
                    DeleteFileW(entryPath.c_str());
            } while (FindNextFileW(find.Get(), &entry));
        }
    }
    // A program that has just ended may still hold the folder as its current
    // directory for a moment (and scanners open fresh folders): a sharing
    // violation is worth a few short retries, a folder with content is not.
    for (int attempt = 0; !RemoveDirectoryW(path.c_str()) && GetLastError() == ERROR_SHARING_VIOLATION && attempt < 20;
         ++attempt)
        Sleep(50);
}
