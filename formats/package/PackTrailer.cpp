/*
 * Locates the trailer of a package that is also a PE program. The DOS header leads to the PE
 * headers, these give the certificate table's size, and the trailer is looked for that far before
 * the end. Each step that fails returns early with its status, keeping the fields found so far.
 * Since status starts as ReadError, a failed seek needs no assignment of its own.
 */
#include "PackTrailer.h"

#include <cstring>

#include "PackRecordHeader.h"

namespace {
int32_t LoadI32(const unsigned char* p) {
    // Each byte is widened before its shift, so a high top byte does not shift into the sign bit
    // of an int.
    uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return static_cast<int32_t>(v);
}

// Offsets from the PE signature: signature 4 + file header 20, then the
// optional header whose data directories start at 96 (PE32) or 112 (PE32+).
constexpr size_t kOptionalHeader = 24;
// Signature, file header and an optional header with 16 directory entries of 8 bytes: 24 + 96 +
// 128 = 248, and 24 + 112 + 128 = 264 for PE32+.
constexpr size_t kPe32Headers = 248;
constexpr size_t kPe32PlusHeaders = 264;
// Skips four directory entries of 8 bytes, then the 4-byte address of the security entry, to reach
// its size.
constexpr size_t kSecurityDirSizePe32 = kOptionalHeader + 96 + 4 * 8 + 4;       // 156
constexpr size_t kSecurityDirSizePe32Plus = kOptionalHeader + 112 + 4 * 8 + 4;  // 172

bool ReadExactly(IByteSource& source, unsigned char* buffer, size_t count, PackTrailer::Status& shortStatus,
                 PackTrailer& result) {
    int64_t got = source.Read(buffer, count);
    if (got == static_cast<int64_t>(count)) return true;
    // A negative count is a read error; a short one gets the status that the caller chose for this
    // step.
    result.status = got < 0 ? PackTrailer::Status::ReadError : shortStatus;
    return false;
}
}  // namespace

PackTrailer PackTrailer::Locate(IByteSource& source) {
    PackTrailer result;
    const uint64_t size = source.Size();
    unsigned char dos[64];
    Status shortDos = Status::ShortDosHeader;
    if (!source.Seek(0) || !ReadExactly(source, dos, sizeof dos, shortDos, result)) return result;

    const int32_t peOffset = LoadI32(dos + 60);
    if (peOffset < 0 || static_cast<uint64_t>(peOffset) > size) {
        result.status = Status::BadPeOffset;
        return result;
    }
    unsigned char pe[kPe32PlusHeaders] = {};
    Status shortPe = Status::ShortPeHeader;
    // Reads only the PE32 length at first, so that a short PE32 file is not refused for 16 bytes
    // it need not have. The second read for PE32+ carries on where this one stopped.
    if (!source.Seek(static_cast<uint64_t>(peOffset)) || !ReadExactly(source, pe, kPe32Headers, shortPe, result))
        return result;
    result.magic = static_cast<uint16_t>(pe[kOptionalHeader] | pe[kOptionalHeader + 1] << 8);
    if (result.magic == kMagicPe32Plus) {
        if (!ReadExactly(source, pe + kPe32Headers, kPe32PlusHeaders - kPe32Headers, shortPe, result)) return result;
        result.signSize = LoadI32(pe + kSecurityDirSizePe32Plus);
    } else {
        result.signSize = LoadI32(pe + kSecurityDirSizePe32);
    }
    // Set before the trailer is looked for, so a signSize of 0 can be told from headers never read
    // even if a later step fails.
    result.signSizeKnown = true;

    // A size of zero or less counts as no table. With signSize 8 the distance is 292, which puts
    // the trailer of a 1000-byte file at 708.
    const uint64_t distance = PackRecordHeader::kSize + (result.signSize > 0 ? uint64_t(result.signSize) : 0);
    if (distance > size) {
        result.status = Status::NoRoomForTrailer;
        return result;
    }
    result.trailerOffset = size - distance;
    unsigned char trailer[PackRecordHeader::kSize];
    Status shortTrailer = Status::ShortTrailer;
    if (!source.Seek(result.trailerOffset) || !ReadExactly(source, trailer, sizeof trailer, shortTrailer, result))
        return result;
    result.headerOffset = PackRecordHeader::FromBytes(trailer).dataSize;
    result.status = Status::Ok;
    return result;
}

const char* PackTrailer::Describe(Status status) {
    switch (status) {
        case Status::Ok: return "ok";
        case Status::ShortDosHeader: return "file too short for a program header";
        case Status::BadPeOffset: return "PE header offset outside the file";
        case Status::ShortPeHeader: return "PE headers cut short";
        case Status::NoRoomForTrailer: return "file too short for its certificate table and trailer";
        case Status::ShortTrailer: return "trailer cut short";
        case Status::ReadError: return "read error";
    }
    return "unknown";
}
