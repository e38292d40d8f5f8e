#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Appends files as records to an unsigned head, then the filler and the
// trailer, so that a certificate table added by signing starts on a multiple
// of 8 bytes right after the trailer. Names are taken as given (ANSI bytes):
// checking them is the caller's business.
class PackWriter {
public:
    struct Input {
        std::filesystem::path path;
        std::string ansiName;
    };

    // Length of the 0xFF filler in front of a trailer that would start at
    // endOfRecords: never 1 to 3 bytes, which would read as a record count.
    static uint64_t FillerLength(uint64_t endOfRecords);

    // Told after every piece of the files' data: the data bytes written so
    // far and the number of files written whole.
    using Progress = std::function<void(uint64_t dataBytes, size_t files)>;

    // Writes the package to a temporary file beside output and renames it on
    // success; on failure nothing is left at output and error says why.
    static bool Write(const std::filesystem::path& head, const std::string& headName, const std::vector<Input>& inputs,
                      const std::filesystem::path& output, std::string& error, const Progress& progress = {});
};
