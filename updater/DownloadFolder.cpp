#include "DownloadFolder.h"

#include <shlobj.h>

#include "FailureLog.h"
#include "UpdateLog.h"
#include "WinHandle.h"

std::wstring DownloadFolder::PathOf(const std::wstring& platform) {
    wchar_t common[MAX_PATH] = L"";
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common))) common[0] = 0;
    std::wstring path = common;
    path += L"\\Veltrana\\Veltrana Software Updater\\";
    path += platform;
    return path + L"\\Download";
}

void DownloadFolder::Clean(const std::wstring& platform) {
    std::wstring folder = PathOf(platform);
    if (GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES)
        DeleteFolderTree(folder);
    else
        WriteLog(L"CleanDownloadPath PathFileExists return failed");
}

DownloadFolder::TreeEntry DownloadFolder::ClassifyEntry(DWORD attributes, const wchar_t* name) {
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return TreeEntry::File;
    if (wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0) return TreeEntry::Skip;
    // A junction or directory link is removed itself; what it points to may
    // be anywhere, and the updater may have the rights to delete it.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return TreeEntry::Link;
    return TreeEntry::Folder;
}

// A folder put in place of the download folder, or into it, by someone else:
// worth a line whether or not it goes.
void DownloadFolder::RemoveLink(const std::wstring& link) {
    if (RemoveDirectoryW(link.c_str()))
        WriteLog(L"Removed the link %s, not what it points to", link.c_str());
    else
        WriteLog(L"Delete link failed:%s", link.c_str());
}

void DownloadFolder::DeleteFolderTree(const std::wstring& folder) {
    DWORD own = GetFileAttributesW(folder.c_str());
    if (own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_REPARSE_POINT)) {
        RemoveLink(folder);
        return;
    }
    std::wstring pattern = folder + L"\\*.*";
    WIN32_FIND_DATAW found;
    FindHandle search(FindFirstFileW(pattern.c_str(), &found));
    if (!search) {
        WriteLog(L"Find delete path:%s failed", pattern.c_str());
        return;
    }
    WriteLog(L"Find delete path:%s success", pattern.c_str());
    do {
        std::wstring path = folder + L"\\" + found.cFileName;
        switch (ClassifyEntry(found.dwFileAttributes, found.cFileName)) {
            case TreeEntry::Skip: break;
            case TreeEntry::Folder: DeleteFolderTree(path); break;
            case TreeEntry::Link: RemoveLink(path); break;
            case TreeEntry::File:
                // A file link is deleted itself, never its target.
                if (!DeleteFileW(path.c_str())) WriteLog(L"Delete file failed:%s", path.c_str());
                break;
        }
    } while (FindNextFileW(search.Get(), &found));
    search.Reset();
    // Not empty (a file above could not go, and was logged), in use, or no
    // right to it: the folder stays, and the line says why.
    if (!RemoveDirectoryW(folder.c_str())) {
        const DWORD error = GetLastError();
        LogFailure((L"RemoveDirectoryW of " + folder).c_str(), error);
    }
}
