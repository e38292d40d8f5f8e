#pragma once
#include <cstddef>
#include <cstdint>

// Random-access reader over a package file; the package code never touches
// the platform's file API directly, so the host tools and tests share it.
class IByteSource {
public:
    virtual ~IByteSource() = default;
    // Total length in bytes.
    virtual uint64_t Size() const = 0;
    virtual bool Seek(uint64_t offset) = 0;
    // Bytes delivered (0 at the end), or -1 on a read error.
    virtual int64_t Read(void* buffer, size_t count) = 0;
};
