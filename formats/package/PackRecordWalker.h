#pragma once
#include <cstdint>
#include <string>

#include "IByteSource.h"
#include "PackRecordHeader.h"

// Walks the file records from the first header on. The caller counts the
// records it has written; the walk ends when that count reaches the count in
// the next header (the filler or the trailer stop it), or when the package
// is damaged.
class PackRecordWalker {
public:
    enum class End {
        None,
        NoMoreBytes,   // a header read delivered nothing
        CountReached,  // written >= fileCount: the regular end
        ShortHeader,   // damaged: a header cut short
        NameNotTerminated,
        DataPastEnd,  // damaged: dataSize runs past the end of the file
        ReadError,
        SeekError,
    };

    struct Record {
        PackRecordHeader header;
        std::string name;  // ANSI bytes up to the NUL
        uint64_t headerOffset = 0;
        uint64_t dataOffset = 0;
    };

    PackRecordWalker(IByteSource& source, uint64_t firstHeader);

    // Positions the source at the record's data and returns true, or ends.
    bool Next(int32_t written, Record& record);
    End GetEnd() const { return m_end; }
    uint64_t EndOffset() const { return m_next; }
    static bool IsDamage(End end);
    static const char* Describe(End end);

private:
    IByteSource& m_source;
    uint64_t m_next;
    End m_end = End::None;
};
