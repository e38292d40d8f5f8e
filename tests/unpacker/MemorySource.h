#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "IByteSource.h"

namespace packtest {

// A package held in memory. It behaves like a file (seeking past the end is
// allowed and later reads deliver nothing); the knobs make it fail the way a
// disk or a file that shrank after its size was taken would.
class MemorySource : public IByteSource {
public:
    explicit MemorySource(std::vector<unsigned char> bytes) : m_bytes(std::move(bytes)), m_size(m_bytes.size()) {}

    uint64_t Size() const override { return m_size; }

    bool Seek(uint64_t offset) override {
        ++seeks;
        if (failSeekFrom && offset >= *failSeekFrom) return false;
        m_position = offset;
        return true;
    }

    int64_t Read(void* buffer, size_t count) override {
        ++reads;
        if (failReadFrom && m_position >= *failReadFrom) return -1;
        const uint64_t available = m_position < m_bytes.size() ? m_bytes.size() - m_position : 0;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(count, available));
        if (n > 0) std::memcpy(buffer, m_bytes.data() + m_position, n);
        m_position += n;
        return static_cast<int64_t>(n);
    }

    // Size() reports this instead of the bytes actually held.
    void ClaimSize(uint64_t size) { m_size = size; }
    uint64_t Position() const { return m_position; }

    std::optional<uint64_t> failSeekFrom;  // a seek to this offset or beyond fails
    std::optional<uint64_t> failReadFrom;  // a read starting at this offset or beyond returns -1
    int reads = 0;
    int seeks = 0;

private:
    std::vector<unsigned char> m_bytes;
    uint64_t m_size;
    uint64_t m_position = 0;
};

}  // namespace packtest
