#pragma once
#include <windows.h>

#include <string>
#include <string_view>

// Files and folders for the tests and the doubles.

// Removes a file or a folder with everything in it; links are removed, never followed.
inline void RemoveTestTree(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!DeleteFileW(path.c_str())) RemoveDirectoryW(path.c_str());
        return;
    }
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name != L"." && name != L"..") RemoveTestTree(path + L"\\" + name);
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    RemoveDirectoryW(path.c_str());
}

// A Linux path (as CMake hands it in) in its Windows form under Wine: Z: is the root.
inline std::wstring WindowsPathOf(std::wstring path) {
    if (path.starts_with(L"/")) path = L"Z:" + path;
    for (auto& c : path)
        if (c == L'/') c = L'\\';
    return path;
}

// A path of the build tree handed in relative to this program's folder: the
// tests' object code then does not depend on where the tree lies, and a
// compiler cache serves every checkout.
inline std::wstring BuildTreePath(const char* relative) {
    wchar_t self[MAX_PATH] = L"";
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring folder(self, n < MAX_PATH ? n : 0);
    folder.resize(folder.rfind(L'\\') == std::wstring::npos ? 0 : folder.rfind(L'\\'));
    const std::wstring joined =
        WindowsPathOf(folder + L"\\" + std::wstring(relative, relative + std::char_traits<char>::length(relative)));
    // Without the ".." steps, as the system names the file once it is open.
    wchar_t full[MAX_PATH] = L"";
    const DWORD length = GetFullPathNameW(joined.c_str(), MAX_PATH, full, nullptr);
    return length > 0 && length < MAX_PATH ? std::wstring(full, length) : joined;
}

// Written aside and moved over the old file, so that a reader never sees half
// of it. False (with the last error set) when that fails.
inline bool ReplaceFileAtOnce(const std::wstring& path, std::string_view bytes) {
    const std::wstring partial = path + L".partial";
    HANDLE file =
        CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    if (!ok || written != bytes.size()) return false;
    return MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

// The whole of a file that another program may be writing; empty when it
// cannot be read. A writer may hold the file without sharing for a moment
// (the updater does so for each log entry): the read waits that out.
inline std::string ReadSharedFile(const std::wstring& path) {
    for (int attempt = 0; attempt < 500; ++attempt) {
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            if (GetLastError() != ERROR_SHARING_VIOLATION) return {};
            Sleep(2);
            continue;
        }
        std::string bytes;
        char buffer[8192];
        DWORD read = 0;
        while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) bytes.append(buffer, read);
        CloseHandle(file);
        return bytes;
    }
    return {};
}
