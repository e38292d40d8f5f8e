#pragma once
#include <windows.h>

#include <string>

// A failed file operation: the system error and the file it concerned.
struct FileError {
    DWORD code = 0;
    std::wstring fileName;

    // One sentence naming the file, empty when there is nothing to report.
    std::wstring Description() const;
};
