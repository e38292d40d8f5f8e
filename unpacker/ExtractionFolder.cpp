#define _CRT_RAND_S
#include "ExtractionFolder.h"

#include <sddl.h>
#include <stdlib.h>

#include "CUtility.h"
#include "WinHandle.h"

namespace {
// The folder's lines carry the tag of the call that prepares it.
const wchar_t kGetFolder[] = L"CUnPack::GetFolder";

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

// Deletes the files and links in folder (with its trailing backslash);
// subfolders stay. Failures are left for the caller to find.
void DeleteEntries(const std::wstring& folder) {
    WIN32_FIND_DATAW entry;
    FindHandle find(FindFirstFileW((folder + L"*").c_str(), &entry));
    if (!find) return;
    do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring entryPath = folder + name;
        if (entry.dwFileAttributes == FILE_ATTRIBUTE_DIRECTORY) continue;
        if (IsLink(entry.dwFileAttributes) && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            RemoveDirectoryW(entryPath.c_str());
        else
            DeleteFileW(entryPath.c_str());
    } while (FindNextFileW(find.Get(), &entry));
}

// A program that has just ended may still hold a folder as its current
// directory for a moment (and scanners open fresh folders): a sharing
// violation is worth a few short retries, a folder with content is not.
bool RemoveFolder(const std::wstring& path) {
    for (int attempt = 0;; ++attempt) {
        if (RemoveDirectoryW(path.c_str())) return true;
        if (GetLastError() != ERROR_SHARING_VIOLATION || attempt >= 20) return false;
        Sleep(50);
    }
}

// The folder itself (never what a link points to), held without delete
// sharing: while the handle is open, nobody can rename or remove the folder
// or put a link in its place.
HANDLE PinFolder(const std::wstring& path) {
    return CreateFileW(path.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// A name nobody can guess ahead of this run: "unpack-" and 32 random bits.
std::wstring UniqueName(const std::wstring& base) {
    unsigned int random = 0;
    if (rand_s(&random) != 0) random = GetTickCount() ^ (GetCurrentProcessId() << 16);
    wchar_t suffix[16];
    _snwprintf(suffix, 16, L"-%08X", random);
    suffix[15] = L'\0';
    return base + suffix;
}
}  // namespace

const std::wstring& ExtractionFolder::Path() {
    if (!m_strFolder.empty()) return m_strFolder;
    wchar_t temp[MAX_PATH + 1] = L"";
    DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    if (n == 0 || n > MAX_PATH) temp[0] = L'\0';
    Prepare(temp);
    return m_strFolder;
}

void ExtractionFolder::Prepare(const std::wstring& temp) {
    const std::wstring base = temp + L"unpack";
    m_strFolder = base + L"\\";
    if (OwnAttributes(base) != INVALID_FILE_ATTRIBUTES) RemoveLeftOver(base);
    if (CreateOwn(base)) return;
    const DWORD createError = GetLastError();
    if (OwnAttributes(base) == INVALID_FILE_ATTRIBUTES) {
        // No folder to be had there (the temporary folder itself is missing, say).
        m_bUsable = false;
        SetLastError(createError);
        CUtility::Log(L"[%s] %s cannot be created", kGetFolder, base.c_str());
        return;
    }
    // Something stays at that name: another name beside it, which only this
    // run can have made.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::wstring fresh = UniqueName(base);
        if (CreateOwn(fresh)) {
            m_strFolder = fresh + L"\\";
            CUtility::Log(L"[%s] %s could not be removed completely: extracting into %s", kGetFolder, base.c_str(),
                          m_strFolder.c_str());
            return;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    m_bUsable = false;
    CUtility::Log(L"[%s] %s could not be removed completely, and no folder beside it can be created", kGetFolder,
                  base.c_str());
}

// True only for a folder this call made itself: then it is empty, and nobody
// but administrators and SYSTEM can put anything into it.
bool ExtractionFolder::CreateOwn(const std::wstring& path) {
    BOOL created;
    if (RunsAsAdministrator()) {
        SecurityDescriptor sd(kAdminOnly);
        SECURITY_ATTRIBUTES sa{sizeof sa, sd.Get(), FALSE};
        created = CreateDirectoryW(path.c_str(), sd.Get() ? &sa : nullptr);
    } else {
        created = CreateDirectoryW(path.c_str(), nullptr);
    }
    if (!created) return false;
    // Held while the package runs from it.
    m_pin.Reset(PinFolder(path));
    return true;
}

void ExtractionFolder::RemoveLeftOver(const std::wstring& path) {
    // Every call acts on a link itself, never on its target.
    const DWORD attributes = OwnAttributes(path);
    if (IsLink(attributes) || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            RemoveDirectoryW(path.c_str());
        else
            DeleteFileW(path.c_str());
        return;
    }
    DeleteEntries(path + L"\\");
    RemoveFolder(path);
}

void ExtractionFolder::Delete() {
    if (m_strFolder.empty()) return;
    const std::wstring path = WithoutTrailingSlash(m_strFolder);
    const DWORD attributes = OwnAttributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
    if (IsLink(attributes)) {
        RemoveLeftOver(path);
        return;
    }
    // Held while its entries are deleted, if it was not held already.
    if (!m_pin) m_pin.Reset(PinFolder(path));
    DeleteEntries(m_strFolder);
    m_pin.Reset();
    RemoveFolder(path);
}
