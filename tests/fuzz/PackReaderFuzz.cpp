// Any bytes as a package: the trailer search and the record walk must end,
// stay inside the input and never hand out a name that could leave the
// extraction folder.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "IByteSource.h"
#include "PackFileName.h"
#include "PackRecordWalker.h"
#include "PackTrailer.h"

namespace {
class BytesSource : public IByteSource {
public:
    BytesSource(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint64_t Size() const override { return m_size; }
    bool Seek(uint64_t offset) override {
        m_position = offset;
        return true;
    }
    int64_t Read(void* buffer, size_t count) override {
        if (m_position >= m_size) return 0;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(count, m_size - m_position));
        std::memcpy(buffer, m_data + m_position, n);
        m_position += n;
        return static_cast<int64_t>(n);
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    uint64_t m_position = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BytesSource source(data, size);
    const PackTrailer trailer = PackTrailer::Locate(source);
    // Walk from the trailer's offset, and from offset 0 so the walk sees arbitrary headers too.
    for (uint64_t first : {trailer.headerOffset, uint64_t(0)}) {
        if (first == 0 && trailer.status == PackTrailer::Status::Ok && trailer.headerOffset == 0) continue;
        PackRecordWalker walker(source, first);
        PackRecordWalker::Record record;
        int32_t written = 0;
        while (walker.Next(written, record)) {
            if (record.dataOffset + record.header.dataSize > size) __builtin_trap();
            std::u16string wide(record.name.begin(), record.name.end());  // Latin-1 is enough here
            if (!WhyNotBareFileName(wide)) {
                for (char16_t c : wide)
                    if (c == u'\\' || c == u'/' || c == u':') __builtin_trap();
                if (wide == u"." || wide == u"..") __builtin_trap();
                if (wide.back() == u'.' || wide.back() == u' ') __builtin_trap();
            }
            ++written;
        }
    }
    return 0;
}
