#include "PlainFile.h"

#include "BusyFile.h"

bool PlainFile::IsPlain(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) return false;
    return !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) &&
           info.nNumberOfLinks == 1;
}

WinHandle PlainFile::Open(const wchar_t* path, DWORD access, DWORD share, bool* replaced) {
    if (replaced) *replaced = false;
    // A few rounds: someone may put a new link in place of the one removed.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // The link itself is opened, never what it points to.
        WinHandle file = OpenFileWhenFree(path, access, share, FILE_FLAG_OPEN_REPARSE_POINT);
        if (!file) {
            if (GetLastError() != ERROR_ACCESS_DENIED) return file;
            // A folder, or a link to one, in the file's place.
            const DWORD attributes = GetFileAttributesW(path);
            if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return file;
            RemoveDirectoryW(path);
            if (replaced) *replaced = true;
            continue;
        }
        if (IsPlain(file.Get())) return file;
        file.Reset();
        // Removes this name only: the file it shared its contents with stays as it was.
        if (!DeleteFileW(path)) RemoveDirectoryW(path);
        if (replaced) *replaced = true;
    }
    SetLastError(ERROR_ACCESS_DENIED);
    return WinHandle();
}
