/*
 * Reads one record header per call and derives the place of the next: header offset plus 284 plus
 * data size. The first reason to stop stays in m_end, and later calls return false at once. m_next
 * moves on only when a record is accepted, so afterwards it still gives the offset where the walk
 * stopped.
 */
#include "PackRecordWalker.h"

PackRecordWalker::PackRecordWalker(IByteSource& source, uint64_t firstHeader) : m_source(source), m_next(firstHeader) {}

bool PackRecordWalker::Next(int32_t written, Record& record) {
    if (m_end != End::None) return false;
    if (!m_source.Seek(m_next)) {
        m_end = End::SeekError;
        return false;
    }
    unsigned char bytes[PackRecordHeader::kSize];
    int64_t got = m_source.Read(bytes, sizeof bytes);
    if (got < 0)
        m_end = End::ReadError;
    else if (got == 0)
        m_end = End::NoMoreBytes;
    else if (got < static_cast<int64_t>(sizeof bytes))
        m_end = End::ShortHeader;
    if (m_end != End::None) return false;

    record.header = PackRecordHeader::FromBytes(bytes);
    // Tested before name and size, because filler or trailer bytes need not pass as a record. Four
    // 0xFF bytes read as -1 and a trailer's count is 0, so both stop the walk even when written is
    // 0.
    if (written >= record.header.fileCount) {
        m_end = End::CountReached;
        return false;
    }
    if (!record.header.TerminatedName(record.name)) {
        m_end = End::NameNotTerminated;
        return false;
    }
    record.headerOffset = m_next;
    record.dataOffset = m_next + PackRecordHeader::kSize;
    const uint64_t size = m_source.Size();
    // Subtracts instead of adding, since a huge dataSize could wrap the sum around; the first test
    // keeps the subtraction from going below zero.
    if (record.dataOffset > size || record.header.dataSize > size - record.dataOffset) {
        m_end = End::DataPastEnd;
        return false;
    }
    m_next = record.dataOffset + record.header.dataSize;
    return true;
}

bool PackRecordWalker::IsDamage(End end) {
    return end != End::None && end != End::NoMoreBytes && end != End::CountReached;
}

const char* PackRecordWalker::Describe(End end) {
    switch (end) {
        case End::None: return "walk not ended";
        case End::NoMoreBytes: return "no more records";
        case End::CountReached: return "all records read";
        case End::ShortHeader: return "record header cut short";
        case End::NameNotTerminated: return "file name field has no terminating NUL";
        case End::DataPastEnd: return "record data runs past the end of the file";
        case End::ReadError: return "read error";
        case End::SeekError: return "seek error";
    }
    return "unknown";
}
