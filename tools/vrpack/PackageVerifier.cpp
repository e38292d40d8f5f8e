/*
 * Replays the head's reading of a package and gathers, as sentences, the reasons it would not
 * install as built. Verify drives the work: trailer, program headers, place of the certificate
 * table, records, filler, then the table's own header. A finding that makes later offsets
 * meaningless ends the run at once, while others are added to m_problems and the checks go on. The
 * helpers share one source and its read position, so their order matters wherever a read has no
 * seek before it. The static functions hold the rules for names, which the commands use as well.
 */
#include "PackageVerifier.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "FileNameCase.h"
#include "PackFileName.h"
#include "PackRecordHeader.h"
#include "PackRecordWalker.h"
#include "PackTrailer.h"

namespace {
// Builds the value from little-endian bytes, so neither the host's byte order nor alignment
// matters: 00 01 00 00 gives 256. Each byte is widened before its shift, which keeps the top byte
// out of the sign bit of an int.
uint32_t Load32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Load16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// A short read counts as failure, so after true the whole buffer is filled. The source is left
// just past the bytes read.
bool ReadAt(IByteSource& source, uint64_t offset, unsigned char* buffer, size_t count) {
    return source.Seek(offset) && source.Read(buffer, count) == static_cast<int64_t>(count);
}

// The certificate table's data directory entry (file offset, then size),
// counted from the PE signature.
constexpr uint64_t kSecurityDirPe32 = 152;
// The sum is 4 bytes of signature, 20 of file header, 112 of optional header before the
// directories, and four entries of 8. PE32 has 96 in place of 112, which gives 152.
constexpr uint64_t kSecurityDirPe32Plus = 168;
// WIN_CERTIFICATE: length, revision 2.0, type PKCS#7 signed data.
constexpr size_t kCertificateHeader = 8;
constexpr uint16_t kCertificateRevision = 0x0200;
constexpr uint16_t kCertificatePkcsSignedData = 0x0002;

// Texts joined by appending: GCC 12 warns wrongly on "text" + a temporary string.
template <typename... Parts>
std::string Join(const Parts&... parts) {
    std::string text;
    ((text += parts), ...);
    return text;
}

std::string Offset(uint64_t offset) { return Join("offset ", std::to_string(offset)); }
}  // namespace

// Callers recognise this reason by its address, so it has to be returned as this constant and
// never as a copy of the text.
const char* const PackageVerifier::kNotInCodePage = "name not in the code page";

// When only the bare-name rule fails, utf8 already holds the decoded name and can be shown. With
// kNotInCodePage it cannot be relied on, and callers show the stored bytes.
const char* PackageVerifier::NameProblem(const AnsiCodePage& codePage, const std::string& ansi, std::string& utf8) {
    std::u16string wide;
    if (!codePage.Decode(ansi, utf8) || !Utf8ToUtf16(utf8, wide)) return kNotInCodePage;
    return WhyNotBareFileName(wide);
}

// The results of both conversions are ignored, so the name must be known to decode. Build calls
// this after StoredName has encoded the name, Verify after NameProblem has accepted it.
std::u16string PackageVerifier::SameFileKey(const AnsiCodePage& codePage, const std::string& ansi) {
    std::string decoded;
    std::u16string wide;
    codePage.Decode(ansi, decoded);
    Utf8ToUtf16(decoded, wide);
    return FileNameCase::Fold(wide);
}

std::string PackageVerifier::Shown(const std::string& text, bool raw) {
    std::string out = "\"";
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control
        // characters.
        const auto u = static_cast<unsigned char>(c);
        // The quote and the backslash are escaped too, so an escape in the output cannot be
        // confused with the same characters in a name. High bytes stay as they are in decoded
        // text, where they belong to UTF-8 sequences.
        if (u < 0x20 || u == 0x7F || c == '"' || c == '\\' || (raw && u >= 0x80)) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

bool PackageVerifier::IsProgram(IByteSource& source) {
    unsigned char dos[64], signature[4];
    if (!ReadAt(source, 0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
    // The four bytes at offset 60 of the DOS header give the position of the PE signature. memcmp
    // is used because the signature ends in two zero bytes, at which a string comparison would
    // stop.
    return ReadAt(source, Load32(dos + 60), signature, sizeof signature) && std::memcmp(signature, "PE\0\0", 4) == 0;
}

// Starts from a clean state, so it may be called again on the same object. The result is true only
// if no step has added a problem.
bool PackageVerifier::Verify(bool requireSignature) {
    m_problems.clear();
    m_files = 0;
    const PackTrailer trailer = PackTrailer::Locate(m_source);
    m_signSize = trailer.signSize;
    if (trailer.status != PackTrailer::Status::Ok) {
        Problem(Join("damaged package: ", PackTrailer::Describe(trailer.status)));
        return false;
    }
    if (!IsProgram(m_source) ||
        (trailer.magic != PackTrailer::kMagicPe32 && trailer.magic != PackTrailer::kMagicPe32Plus)) {
        Problem("not a Windows program: the head would not start");
        return false;
    }
    // Before the trailer is trusted: it was read from in front of the table's announced size.
    if (!CertificateTableInPlace(trailer.trailerOffset + PackRecordHeader::kSize, trailer.magic)) return false;
    if (trailer.headerOffset == 0) {
        Problem("damaged package: the trailer gives no first record");
        return false;
    }

    // The walk as the head makes it: a record whose name it skips is not counted.
    PackRecordWalker walker(m_source, trailer.headerOffset);
    PackRecordWalker::Record record;
    std::map<std::u16string, std::pair<int, std::string>> extracted;
    const std::u16string runBat = FileNameCase::Fold(u"run.bat");
    bool hasRunBat = false;
    // Counts every record for the messages, while m_files leaves out skipped ones. If the second
    // of three records is skipped, the last is called record 3 and m_files ends at 2.
    int number = 0;
    while (walker.Next(m_files, record)) {
        ++number;
        const std::string where = Join("record ", std::to_string(number), " at ", Offset(record.headerOffset));
        std::string name;
        if (const char* why = NameProblem(m_codePage, record.name, name)) {
            const bool raw = why == kNotInCodePage;
            Problem(Join(where, ": the head skips it, its name ", Shown(raw ? record.name : name, raw), ": ", why));
            continue;
        }
        // Reads on from where Next left the source, so nothing that seeks may come in between. The
        // bytes are thrown away; the point is that all of them are there.
        if (!ReadData(record.header.dataSize)) {
            Problem(Join(where, ": its data cannot be read"));
            return false;
        }
        ++m_files;
        const std::u16string key = SameFileKey(m_codePage, record.name);
        // A name already present keeps its first entry, so a third record of that name is reported
        // against the first one and not the second.
        const auto [earlier, fresh] = extracted.emplace(key, std::pair{number, name});
        if (!fresh)
            Problem(Join("records ", std::to_string(earlier->second.first), " and ", std::to_string(number),
                         " are one file when extracted, ", Shown(earlier->second.second, false), " and ",
                         Shown(name, false), ": the later replaces the earlier"));
        hasRunBat = hasRunBat || key == runBat;
    }

    // A sound package ends its walk at the filler or the trailer, never at the end of the file.
    const auto end = walker.GetEnd();
    // Has to return before the gap is computed, because an end past the trailer would make the
    // unsigned subtraction wrap.
    if (PackRecordWalker::IsDamage(end) || end == PackRecordWalker::End::NoMoreBytes ||
        walker.EndOffset() > trailer.trailerOffset) {
        Problem(
            Join("damaged package: ",
                 PackRecordWalker::IsDamage(end) ? PackRecordWalker::Describe(end) : "the records run into the trailer",
                 " at ", Offset(walker.EndOffset())));
        return false;
    }
    const uint64_t gap = trailer.trailerOffset - walker.EndOffset();
    if (!IsFiller(walker.EndOffset(), gap))
        Problem(Join("the ", std::to_string(gap), " bytes from ", Offset(walker.EndOffset()),
                     " to the trailer are not filler: the head stops there and never reaches what they hold"));
    if (!hasRunBat) Problem("no run.bat among the files the head extracts: started without arguments, it runs run.bat");
    CheckCertificateTable(trailer.trailerOffset + PackRecordHeader::kSize, requireSignature);
    return m_problems.empty();
}

bool PackageVerifier::ReadData(uint64_t size) {
    // The buffer never exceeds 1 MiB, whatever size the record announces. For size 0 it is empty
    // and the loop does not run.
    std::vector<unsigned char> buffer(static_cast<size_t>(std::min<uint64_t>(size, 1 << 20)));
    while (size > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(size, buffer.size()));
        if (m_source.Read(buffer.data(), want) != static_cast<int64_t>(want)) return false;
        size -= want;
    }
    return true;
}

bool PackageVerifier::IsFiller(uint64_t offset, uint64_t length) {
    // Fewer than four bytes would read as a record count; the trailer's own zero count stops a walk without filler.
    if (length == 0) return true;
    if (length < 4 || !m_source.Seek(offset)) return false;
    unsigned char piece[4096];
    while (length > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(length, sizeof piece));
        if (m_source.Read(piece, want) != static_cast<int64_t>(want)) return false;
        for (size_t i = 0; i < want; ++i)
            if (piece[i] != 0xFF) return false;
        length -= want;
    }
    return true;
}

bool PackageVerifier::CertificateTableInPlace(uint64_t trailerEnd, uint16_t magic) {
    // Without a table there is nothing to place. A negative size also passes here and is reported
    // later by CheckCertificateTable.
    if (m_signSize <= 0) return true;
    unsigned char dos[64], directory[8];
    const uint64_t at = magic == PackTrailer::kMagicPe32Plus ? kSecurityDirPe32Plus : kSecurityDirPe32;
    if (!ReadAt(m_source, 0, dos, sizeof dos) ||
        !ReadAt(m_source, Load32(dos + 60) + at, directory, sizeof directory)) {
        Problem("the certificate table's entry in the PE headers cannot be read");
        return false;
    }
    // The headers' offset is compared with the one worked out from the trailer. If they say 10000
    // and the trailer ends at 10016, 16 bytes were added after the table; if it ends at 9984, the
    // file is 16 bytes short. Either way the trailer was looked for in the wrong place, so Verify
    // stops.
    const uint64_t tableOffset = Load32(directory);
    if (tableOffset == trailerEnd) return true;
    if (tableOffset < trailerEnd)
        Problem(Join(std::to_string(trailerEnd - tableOffset), " bytes follow the certificate table at ",
                     Offset(tableOffset), ": appended after signing, they hide the trailer from the head"));
    else
        Problem(Join("damaged package: the file ends ", std::to_string(tableOffset - trailerEnd),
                     " bytes short of the end of its certificate table (", std::to_string(m_signSize), " bytes at ",
                     Offset(tableOffset), ")"));
    return false;
}

void PackageVerifier::CheckCertificateTable(uint64_t trailerEnd, bool requireSignature) {
    if (m_signSize < 0) {
        Problem(Join("the PE headers give the certificate table a negative size (", std::to_string(m_signSize), ")"));
        return;
    }
    if (m_signSize == 0) {
        // When a signature is required, only its absence is reported. Otherwise the length is
        // checked in readiness for signing: 1001 bytes would need 7 bytes of padding.
        if (requireSignature) Problem("not signed: no certificate table follows the trailer");
        // Signing puts the table on a multiple of 8 and pads in front of it: the trailer would no longer end the image.
        else if (trailerEnd % 8 != 0)
            Problem(Join("the package's length ", std::to_string(trailerEnd),
                         " is not a multiple of 8: signing would pad between the trailer and the certificate table"));
        return;
    }
    unsigned char certificate[kCertificateHeader];
    if (trailerEnd % 8 != 0)
        Problem(Join("the certificate table at ", Offset(trailerEnd), " is not on a multiple of 8"));
    if (!ReadAt(m_source, trailerEnd, certificate, sizeof certificate)) {
        Problem("the certificate table cannot be read");
        return;
    }
    // The entry must hold at least its own header and fit in the table, but may be shorter than
    // the table. Only these eight bytes are examined: they tell what kind of entry it is, not
    // whether its signature is valid.
    const uint32_t length = Load32(certificate);
    if (length < kCertificateHeader || length > static_cast<uint32_t>(m_signSize) ||
        Load16(certificate + 4) != kCertificateRevision || Load16(certificate + 6) != kCertificatePkcsSignedData)
        Problem(Join("the certificate table at ", Offset(trailerEnd), " does not hold an Authenticode signature"));
}
