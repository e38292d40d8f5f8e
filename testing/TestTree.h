#pragma once
#include <windows.h>

#include <initializer_list>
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

// Under Wine: runs /bin/TOOL with the Unix names of the paths as its
// arguments, after the options; false when that cannot be done here. The
// Unix program's process handle may signal before it has run: the caller
// waits for its effect.
inline bool RunUnixTool(const wchar_t* tool, const std::wstring& options, std::initializer_list<std::wstring> paths) {
    using UnixName = char*(CDECL*)(const wchar_t*);
    const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName) return false;
    std::wstring command = tool;
    command += L" ";
    command += options;
    for (const std::wstring& path : paths) {
        char* name = unixName(path.c_str());
        if (!name) return false;
        command += L" \"";
        for (const char* c = name; *c; ++c) command += static_cast<wchar_t>(static_cast<unsigned char>(*c));
        command += L"\"";
        HeapFree(GetProcessHeap(), 0, name);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const std::wstring program = std::wstring(L"Z:\\bin\\") + tool;
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

inline bool WaitForPath(const std::wstring& path, bool present, DWORD milliseconds = 10000) {
    for (DWORD waited = 0;; waited += 20) {
        if ((GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) == present) return true;
        if (waited >= milliseconds) return false;
        Sleep(20);
    }
}

// A directory link at `link` to `target`, as someone might put one in the
// way of a program; false when none can be made here. Wine's
// CreateSymbolicLinkW does nothing (and says it worked), but shows a Unix
// symbolic link as a directory link, which ln makes.
inline bool MakeDirectoryLink(const std::wstring& link, const std::wstring& target) {
    auto isLink = [&] {
        const DWORD attributes = GetFileAttributesW(link.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    };
    if (CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) && isLink()) return true;
    return RunUnixTool(L"ln", L"-s", {target, link}) && WaitForPath(link, true) && isLink();
}

// Removes a directory link, never what it points to. Wine can remove a Unix
// link only with rm.
inline bool RemoveDirectoryLink(const std::wstring& link) {
    if (RemoveDirectoryW(link.c_str())) return true;
    return RunUnixTool(L"rm", L"-f", {link}) && WaitForPath(link, false);
}
