#pragma once
// What the benchmark programs share: a clock, and a look at a folder's files.
#include <windows.h>

#include <cstdint>
#include <string>

namespace bench {

inline double Seconds() {
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency);
}

struct FolderContent {
    uint64_t files = 0;
    uint64_t bytes = 0;
};

// Plain files directly in folder (which ends with a backslash).
inline FolderContent Inspect(const std::wstring& folder) {
    FolderContent content;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder + L"*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return content;
    do {
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        ++content.files;
        content.bytes += (static_cast<uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return content;
}

inline std::wstring TempFolder(const wchar_t* name) {
    wchar_t temp[MAX_PATH + 1] = L"";
    GetTempPathW(MAX_PATH + 1, temp);
    return std::wstring(temp) + name + L"\\";
}

}  // namespace bench
