/*
 * Converts a record header between its packed bytes and the struct, field by field in
 * little-endian order, so neither struct padding nor the machine's byte order matters. FromBytes
 * and ToBytes must keep the same offsets: 0, 4, 8, 16 and 24, where the 260-byte name fills up the
 * 284 bytes.
 */
#include "PackRecordHeader.h"

#include <cstring>

namespace {
uint64_t LoadLE(const unsigned char* p, int width) {
    uint64_t v = 0;
    // Starts at the highest byte: 1C 01 00 00 gives 0x11C, which is 284.
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
void StoreLE(unsigned char* p, uint64_t v, int width) {
    for (int i = 0; i < width; ++i, v >>= 8) p[i] = static_cast<unsigned char>(v & 0xFF);
}
}  // namespace

PackRecordHeader PackRecordHeader::FromBytes(const unsigned char* bytes) {
    PackRecordHeader h;
    h.fileCount = static_cast<int32_t>(static_cast<uint32_t>(LoadLE(bytes, 4)));
    h.ordinal = static_cast<uint32_t>(LoadLE(bytes + 4, 4));
    h.dataSize = LoadLE(bytes + 8, 8);
    h.runningTotal = LoadLE(bytes + 16, 8);
    std::memcpy(h.name.data(), bytes + 24, kNameSize);
    return h;
}

void PackRecordHeader::ToBytes(unsigned char* bytes) const {
    StoreLE(bytes, static_cast<uint32_t>(fileCount), 4);
    StoreLE(bytes + 4, ordinal, 4);
    StoreLE(bytes + 8, dataSize, 8);
    StoreLE(bytes + 16, runningTotal, 8);
    std::memcpy(bytes + 24, name.data(), kNameSize);
}

bool PackRecordHeader::TerminatedName(std::string& out) const {
    const void* nul = std::memchr(name.data(), 0, kNameSize);
    // A field filled to its last byte has no NUL; out is then left unchanged.
    if (!nul) return false;
    out.assign(name.data(), static_cast<const char*>(nul));
    return true;
}

bool PackRecordHeader::SetName(const std::string& ansiName) {
    if (ansiName.size() > kMaxNameLength) return false;
    // Clears what a longer earlier name would leave behind, and guarantees the NUL after at most
    // 259 copied bytes.
    name.fill(0);
    std::memcpy(name.data(), ansiName.data(), ansiName.size());
    return true;
}
