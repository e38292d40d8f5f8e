#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "SystemError.h"

// A release-notes document taken in as the updater takes it in: refused
// above the size limit; read in text mode (CR LF becomes LF, Ctrl-Z ends
// it) in pieces of 1023 bytes, each kept up to its first zero byte; then
// decoded as UTF-8, all of it or nothing.
class NotesFile {
public:
    enum class Status { Read, CannotRead, TooLarge, Empty, NotUtf8 };

    static NotesFile Read(const std::filesystem::path& path);

    Status status = Status::CannotRead;
    SystemError error;     // CannotRead: why
    uint64_t size = 0;     // of the file
    uint64_t badByte = 0;  // NotUtf8: offset in the file of the first byte that is not UTF-8
    std::string bytes;     // what the updater decodes
    std::wstring text;     // Read: what its parser is given
};
