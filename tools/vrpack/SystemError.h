#pragma once
#include <cstdio>
#include <filesystem>
#include <string>

// The reason the system gave for a failed call, in its own words: errno and
// strerror here, GetLastError() and the system's message text on Windows.
struct SystemError {
    unsigned long code = 0;

    // The calling thread's last error; take it right after the failed call.
    static SystemError Last();
    std::string Text() const;

    // Opens path for reading ("rb") or writing ("wb"), keeping why it failed.
    // Reading a folder fails too, with the system's reason for it.
    static std::FILE* Open(const std::filesystem::path& path, bool write, SystemError& error);
};
