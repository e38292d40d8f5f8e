#pragma once
#include <array>
#include <cstdint>
#include <string>

// The fixed 284-byte header in front of every packed file and of the trailer.
struct PackRecordHeader {
    static constexpr size_t kSize = 284;
    static constexpr size_t kNameSize = 260;
    static constexpr size_t kMaxNameLength = kNameSize - 1;

    int32_t fileCount = 0;
    uint32_t ordinal = 0;
    uint64_t dataSize = 0;
    uint64_t runningTotal = 0;
    std::array<char, kNameSize> name{};

    static PackRecordHeader FromBytes(const unsigned char* bytes);
    void ToBytes(unsigned char* bytes) const;

    // The name up to its NUL; false when the field holds no NUL.
    bool TerminatedName(std::string& out) const;
    // Sets the name field (NUL padded); false when it does not fit.
    bool SetName(const std::string& ansiName);
};
