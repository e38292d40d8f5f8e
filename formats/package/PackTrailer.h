#pragma once
#include <cstdint>

#include "IByteSource.h"

// Finds the trailer by counting back from the end of the package over the
// certificate table that the PE security directory announces.
struct PackTrailer {
    enum class Status {
        Ok,
        ShortDosHeader,  // fewer than 64 bytes
        BadPeOffset,     // negative or beyond the end of the file
        ShortPeHeader,   // PE headers cut short
        NoRoomForTrailer,
        ShortTrailer,
        ReadError,
    };
    static constexpr uint16_t kMagicPe32 = 0x10B;
    static constexpr uint16_t kMagicPe32Plus = 0x20B;

    Status status = Status::ReadError;
    bool signSizeKnown = false;  // the PE headers were read
    int32_t signSize = 0;        // size of the certificate table (data directory 4)
    uint16_t magic = 0;
    uint64_t trailerOffset = 0;
    uint64_t headerOffset = 0;  // the trailer's dataSize: where the first record starts

    static PackTrailer Locate(IByteSource& source);
    static const char* Describe(Status status);
};
