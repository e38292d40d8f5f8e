#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Packages assembled byte by byte in memory, on purpose without the package
// code under test, with knobs to damage them.
namespace packtest {

using Bytes = std::vector<unsigned char>;

constexpr uint64_t kHeaderSize = 284;
constexpr size_t kNameField = 260;
constexpr size_t kNameAt = 24;
constexpr uint16_t kPe32 = 0x10B;
constexpr uint16_t kPe32Plus = 0x20B;
constexpr int32_t kPeAt = 0x80;

inline void PutLE(Bytes& bytes, uint64_t offset, uint64_t value, int width) {
    for (int i = 0; i < width; ++i, value >>= 8) bytes.at(offset + i) = static_cast<unsigned char>(value & 0xFF);
}

inline uint64_t GetLE(const Bytes& bytes, uint64_t offset, int width) {
    uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes.at(offset + i);
    return value;
}

inline Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Distinct, deterministic content per seed, so a record read from the wrong
// place does not compare equal by accident.
inline Bytes Pattern(size_t size, unsigned seed) {
    Bytes data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<unsigned char>((i * 7 + seed * 29 + 1) & 0xFF);
    return data;
}

// Offset of the certificate table's size (data directory 4), counted from
// the PE signature.
inline uint64_t SecuritySizeAt(uint16_t magic) { return magic == kPe32Plus ? 172 : 156; }

// A head just real enough for the package code: DOS header, PE signature,
// file header and an optional header with 16 data directories. The other
// layout's security size slot holds a decoy, so a mixed-up offset shows.
// The length must hold the headers: at least kPeAt + 264 bytes.
inline Bytes MakeHead(uint16_t magic, int32_t signSize, uint32_t certOffset = 0, size_t length = 1024) {
    Bytes head(length, 0xCC);
    std::fill(head.begin(), head.begin() + kPeAt + 264, 0);
    head[0] = 'M';
    head[1] = 'Z';
    PutLE(head, 60, kPeAt, 4);
    std::memcpy(&head[kPeAt], "PE\0\0", 4);
    const bool plus = magic == kPe32Plus;
    PutLE(head, kPeAt + 4, plus ? 0x8664 : 0x14C, 2);  // machine
    PutLE(head, kPeAt + 20, plus ? 240 : 224, 2);      // size of the optional header
    PutLE(head, kPeAt + 22, 0x0102, 2);                // executable
    PutLE(head, kPeAt + 24, magic, 2);
    PutLE(head, kPeAt + 24 + (plus ? 108 : 92), 16, 4);  // number of data directories
    PutLE(head, kPeAt + SecuritySizeAt(plus ? kPe32 : kPe32Plus), 0x1000, 4);
    PutLE(head, kPeAt + SecuritySizeAt(magic) - 4, certOffset, 4);
    PutLE(head, kPeAt + SecuritySizeAt(magic), static_cast<uint32_t>(signSize), 4);
    return head;
}

struct Package {
    Bytes bytes;
    uint64_t headLength = 0;
    std::vector<uint64_t> headers;  // offset of each record header
    uint64_t fillerOffset = 0;
    uint64_t trailerOffset = 0;
    uint64_t certOffset = 0;

    uint64_t DataOffset(size_t record) const { return headers.at(record) + kHeaderSize; }

    void Put32(uint64_t offset, uint32_t value) { PutLE(bytes, offset, value, 4); }
    void Put64(uint64_t offset, uint64_t value) { PutLE(bytes, offset, value, 8); }
    void SetDataSize(size_t record, uint64_t value) { Put64(headers.at(record) + 8, value); }
    void UnterminateName(uint64_t headerOffset) {
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(headerOffset + kNameAt), kNameField, 'A');
    }
    void Truncate(uint64_t length) { bytes.resize(length); }
};

// Lays out head, records, 0xFF filler, trailer and certificate table as the
// format wants them unless a knob says otherwise.
class PackageBuilder {
public:
    PackageBuilder& Magic(uint16_t magic) {
        m_magic = magic;
        return *this;
    }
    PackageBuilder& HeadLength(size_t length) {
        m_headLength = length;
        return *this;
    }
    PackageBuilder& Add(std::string ansiName, Bytes data) {
        m_files.emplace_back(std::move(ansiName), std::move(data));
        return *this;
    }
    PackageBuilder& Add(std::string ansiName, size_t size) {
        const auto seed = static_cast<unsigned>(m_files.size());
        return Add(std::move(ansiName), Pattern(size, seed));
    }
    // A signed package: a certificate table of this size after the trailer.
    PackageBuilder& Certificate(uint32_t size) {
        m_certSize = size;
        return *this;
    }
    // What the head claims the certificate table's size is, whatever follows.
    PackageBuilder& AnnounceSignSize(int32_t size) {
        m_announced = size;
        return *this;
    }
    // Put in every record instead of the number of records.
    PackageBuilder& FileCount(int32_t count) {
        m_fileCount = count;
        return *this;
    }
    // Instead of the filler that puts the trailer's end on a multiple of 8.
    PackageBuilder& Filler(size_t length) {
        m_filler = length;
        return *this;
    }
    PackageBuilder& TrailerDataSize(uint64_t value) {
        m_trailerDataSize = value;
        return *this;
    }
    // Raw name field bytes: 260 or more leave the field without a NUL.
    PackageBuilder& HeadName(std::string ansiName) {
        m_headName = std::move(ansiName);
        return *this;
    }

    static size_t AligningFiller(uint64_t endOfRecords) {
        size_t filler = 0;
        while ((filler >= 1 && filler <= 3) || (endOfRecords + filler + kHeaderSize) % 8 != 0) ++filler;
        return filler;
    }

    Package Build() const {
        Package p;
        p.headLength = m_headLength;
        p.bytes.assign(m_headLength, 0);
        uint64_t runningTotal = 0;
        uint32_t ordinal = 2;
        for (const auto& [name, data] : m_files) {
            p.headers.push_back(p.bytes.size());
            runningTotal += data.size();
            const int32_t count = m_fileCount.value_or(static_cast<int32_t>(m_files.size()));
            AppendHeader(p.bytes, count, ordinal++, data.size(), runningTotal, name);
            p.bytes.insert(p.bytes.end(), data.begin(), data.end());
        }
        p.fillerOffset = p.bytes.size();
        p.bytes.resize(p.bytes.size() + m_filler.value_or(AligningFiller(p.fillerOffset)), 0xFF);
        p.trailerOffset = p.bytes.size();
        AppendHeader(p.bytes, 0, 1, m_trailerDataSize.value_or(m_headLength), m_headLength, m_headName);
        p.certOffset = p.bytes.size();
        if (m_certSize > 0) {
            Bytes cert = Pattern(m_certSize, 99);
            PutLE(cert, 0, m_certSize, 4);  // WIN_CERTIFICATE: length, revision 2.0, PKCS#7
            PutLE(cert, 4, 0x0200, 2);
            PutLE(cert, 6, 0x0002, 2);
            p.bytes.insert(p.bytes.end(), cert.begin(), cert.end());
        }
        const Bytes head = MakeHead(m_magic, m_announced.value_or(static_cast<int32_t>(m_certSize)),
                                    m_certSize > 0 ? static_cast<uint32_t>(p.certOffset) : 0, m_headLength);
        std::copy(head.begin(), head.end(), p.bytes.begin());
        return p;
    }

private:
    static void AppendHeader(Bytes& out, int32_t count, uint32_t ordinal, uint64_t dataSize, uint64_t runningTotal,
                             const std::string& name) {
        const uint64_t at = out.size();
        out.resize(at + kHeaderSize, 0);
        PutLE(out, at, static_cast<uint32_t>(count), 4);
        PutLE(out, at + 4, ordinal, 4);
        PutLE(out, at + 8, dataSize, 8);
        PutLE(out, at + 16, runningTotal, 8);
        std::copy_n(name.begin(), std::min(name.size(), kNameField),
                    out.begin() + static_cast<std::ptrdiff_t>(at + kNameAt));
    }

    uint16_t m_magic = kPe32;
    size_t m_headLength = 1024;
    std::vector<std::pair<std::string, Bytes>> m_files;
    uint32_t m_certSize = 0;
    std::optional<int32_t> m_announced;
    std::optional<int32_t> m_fileCount;
    std::optional<size_t> m_filler;
    std::optional<uint64_t> m_trailerDataSize;
    std::string m_headName = "VRUnPackFile.exe";
};

}  // namespace packtest
