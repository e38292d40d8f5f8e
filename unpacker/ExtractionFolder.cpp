#include "ExtractionFolder.h"

#include <sddl.h>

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

void RestrictToAdministrators(const std::wstring& path) {
    // The descriptor carries the "protected" flag, so nothing is inherited from above.
    SecurityDescriptor sd(kAdminOnly);
    if (sd.Get()) SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, sd.Get());
}
}  // namespace

const std::wstring& ExtractionFolder::Path() {
    if (!m_strFolder.empty()) return m_strFolder;
    wchar_t temp[MAX_PATH + 1] = L"";
    DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    if (n == 0 || n > MAX_PATH) temp[0] = L'\0';
    m_strFolder = std::wstring(temp) + L"unpack\\";
    Prepare();
    return m_strFolder;
}

void ExtractionFolder::Prepare() {
    const std::wstring path = WithoutTrailingSlash(m_strFolder);
    const DWORD found = OwnAttributes(path);
    if (found != INVALID_FILE_ATTRIBUTES) {
        if (IsLink(found) || !(found & FILE_ATTRIBUTE_DIRECTORY))
            RemoveLeftOver(path);
        else
            Delete();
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
        m_bUsable = false;
        SetLastError(createError);
        CUtility::Log(L"[%s] %s cannot be created", kGetFolder, path.c_str());
        return;
    }
    if (IsLink(now) || !(now & FILE_ATTRIBUTE_DIRECTORY)) {
        // A link that could not be removed would lead the files, and the
        // batch file run from here, somewhere else.
        m_bUsable = false;
        CUtility::Log(L"[%s] %s is not a plain folder and cannot be replaced", kGetFolder, path.c_str());
        return;
    }
    // A left-over folder that could not be removed is reused, but nobody
    // else may write into it any longer.
    if (!created && administrator) RestrictToAdministrators(path);
}

void ExtractionFolder::RemoveLeftOver(const std::wstring& path) {
    // Both calls act on the link itself, never on its target.
    const DWORD attributes = OwnAttributes(path);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveDirectoryW(path.c_str());
    else
        DeleteFileW(path.c_str());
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
