#include "PackageCommands.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>

#include "FileNameCase.h"
#include "PackFileName.h"
#include "PackRecordWalker.h"
#include "PackTrailer.h"
#include "PackWriter.h"
#include "StdFileSource.h"

namespace fs = std::filesystem;

namespace {
const char kNotInCodePage[] = "name not in the code page";

// A stored name for a terminal: quoted, control characters escaped, so a
// hostile name cannot forge lines or hide its trailing space. Bytes that the
// code page could not decode are shown as they are stored.
std::string Shown(const std::string& text, bool raw) {
    std::string out = "\"";
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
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

// Locating the trailer only needs the security directory; a head must also
// carry the program signatures, or a random file would be taken as one.
bool HasPeSignatures(IByteSource& source) {
    unsigned char dos[64], signature[4];
    if (!source.Seek(0) || source.Read(dos, sizeof dos) != static_cast<int64_t>(sizeof dos)) return false;
    if (dos[0] != 'M' || dos[1] != 'Z') return false;
    const uint32_t peOffset =
        uint32_t(dos[60]) | uint32_t(dos[61]) << 8 | uint32_t(dos[62]) << 16 | uint32_t(dos[63]) << 24;
    return source.Seek(peOffset) &&
           source.Read(signature, sizeof signature) == static_cast<int64_t>(sizeof signature) &&
           std::memcmp(signature, "PE\0\0", 4) == 0;
}

}  // namespace

std::string PackageCommands::Utf8(const fs::path& path) {
    const std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

int PackageCommands::Build(const fs::path& head, const fs::path& output, const std::vector<fs::path>& files) {
    if (!m_codePage.IsAvailable()) {
        m_err << "vrpack: code page " << m_codePage.Number() << " is not available here\n";
        return 2;
    }
    {
        StdFileSource source(head);
        if (!source.IsOpen()) {
            m_err << "vrpack: cannot read the head " << Utf8(head) << "\n";
            return 1;
        }
        const PackTrailer pe = PackTrailer::Locate(source);
        const bool knownMagic = pe.magic == PackTrailer::kMagicPe32 || pe.magic == PackTrailer::kMagicPe32Plus;
        if (!pe.signSizeKnown || !knownMagic || !HasPeSignatures(source)) {
            m_err << "vrpack: the head " << Utf8(head) << " is not a Windows program\n";
            return 1;
        }
        if (pe.signSize != 0) {
            m_err << "vrpack: the head " << Utf8(head) << " is signed; start from the unsigned build\n";
            return 1;
        }
    }

    std::vector<PackWriter::Input> inputs;
    std::map<std::u16string, std::string> seen;
    bool refused = false;
    for (const auto& file : files) {
        const std::string shown = Utf8(file);
        const std::string name = Utf8(file.filename());
        std::string ansi;
        const char* why = StoredName(name, ansi);
        std::error_code ec;
        if (!why && (!fs::is_regular_file(file, ec) || !std::ifstream(file, std::ios::binary)))
            why = "missing or unreadable file";
        if (why) {
            m_err << "vrpack: refusing " << shown << ": " << why << "\n";
            refused = true;
            continue;
        }
        // Compared as the head will see the name: decoded from the code page, then as Windows folds it.
        std::string decoded;
        std::u16string wide;
        m_codePage.Decode(ansi, decoded);
        Utf8ToUtf16(decoded, wide);
        auto [it, fresh] = seen.emplace(FileNameCase::Fold(wide), shown);
        if (!fresh)
            m_err << "vrpack: warning: " << shown << " has the same name as " << it->second
                  << "; the later one replaces the earlier when extracted\n";
        inputs.push_back({file, ansi});
    }
    if (refused) {
        m_err << "vrpack: nothing written\n";
        return 1;
    }
    std::string error, headName;
    if (!m_codePage.Encode(Utf8(head.filename()), headName)) headName = "VRUnPackFile.exe";
    if (!PackWriter::Write(head, headName, inputs, output, error)) {
        m_err << "vrpack: " << error << "; nothing written\n";
        return 1;
    }
    m_out << "wrote " << Utf8(output) << " with " << inputs.size() << " files\n";
    return 0;
}

const char* PackageCommands::StoredName(const std::string& utf8, std::string& ansi) const {
    std::u16string wide;
    if (!Utf8ToUtf16(utf8, wide)) return "name is not valid UTF-8";
    if (const char* bad = WhyNotBareFileName(wide)) return bad;
    if (!m_codePage.Encode(utf8, ansi)) return "name cannot be written in the package's code page";
    if (ansi.size() > PackRecordHeader::kMaxNameLength) return "name is longer than 259 bytes";
    return nullptr;
}

const char* PackageCommands::NameProblem(const std::string& ansi, std::string& utf8) const {
    std::u16string wide;
    if (!m_codePage.Decode(ansi, utf8) || !Utf8ToUtf16(utf8, wide)) return kNotInCodePage;
    return WhyNotBareFileName(wide);
}

bool PackageCommands::ReportDamagedEnd(const PackRecordWalker& walker, const PackTrailer& trailer) {
    // A sound package ends its walk at the filler or the trailer, never at the end of the file.
    const auto end = walker.GetEnd();
    if (!PackRecordWalker::IsDamage(end) && end != PackRecordWalker::End::NoMoreBytes &&
        walker.EndOffset() <= trailer.trailerOffset)
        return false;
    m_err << "vrpack: damaged package: "
          << (PackRecordWalker::IsDamage(end) ? PackRecordWalker::Describe(end) : "the records run into the trailer")
          << " at offset " << walker.EndOffset() << "\n";
    return true;
}

int PackageCommands::List(const fs::path& package) {
    StdFileSource source(package);
    if (!source.IsOpen()) {
        m_err << "vrpack: cannot read " << Utf8(package) << "\n";
        return 1;
    }
    const PackTrailer trailer = PackTrailer::Locate(source);
    m_out << "package " << Utf8(package) << ", " << source.Size() << " bytes\n";
    if (trailer.status != PackTrailer::Status::Ok) {
        m_err << "vrpack: damaged package: " << PackTrailer::Describe(trailer.status) << "\n";
        return 1;
    }
    m_out << "certificate table: " << trailer.signSize << " bytes\n";
    m_out << "trailer at offset " << trailer.trailerOffset << ": first record at offset " << trailer.headerOffset
          << "\n";
    if (trailer.headerOffset == 0) {
        m_err << "vrpack: damaged package: the trailer gives no first record\n";
        return 1;
    }
    PackRecordWalker walker(source, trailer.headerOffset);
    PackRecordWalker::Record record;
    int32_t count = 0;
    bool badName = false;
    while (walker.Next(count, record)) {
        std::string name;
        const char* why = NameProblem(record.name, name);
        ++count;
        m_out << "record " << count << " at offset " << record.headerOffset << ": " << record.header.dataSize
              << " bytes, name ";
        if (why)
            m_out << Shown(why == kNotInCodePage ? record.name : name, why == kNotInCodePage)
                  << " skipped when extracted: " << why << "\n";
        else
            m_out << name << "\n";
        if (why) {
            m_err << "vrpack: record " << count << " has an unusable name: " << why << "\n";
            badName = true;
        }
    }
    m_out << "end of records at offset " << walker.EndOffset() << ": " << PackRecordWalker::Describe(walker.GetEnd())
          << "\n";
    if (ReportDamagedEnd(walker, trailer)) return 1;
    m_out << "filler: " << (trailer.trailerOffset - walker.EndOffset()) << " bytes\n";
    return badName ? 1 : 0;
}

int PackageCommands::Extract(const fs::path& package, const fs::path& folder) {
    StdFileSource source(package);
    if (!source.IsOpen()) {
        m_err << "vrpack: cannot read " << Utf8(package) << "\n";
        return 1;
    }
    const PackTrailer trailer = PackTrailer::Locate(source);
    if (trailer.status != PackTrailer::Status::Ok || trailer.headerOffset == 0) {
        m_err << "vrpack: damaged package: "
              << (trailer.status != PackTrailer::Status::Ok ? PackTrailer::Describe(trailer.status)
                                                            : "the trailer gives no first record")
              << "\n";
        return 1;
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    PackRecordWalker walker(source, trailer.headerOffset);
    PackRecordWalker::Record record;
    std::vector<char> buffer(1 << 20);
    int32_t written = 0;
    int rc = 0;
    while (walker.Next(written, record)) {
        std::string name;
        const char* why = NameProblem(record.name, name);
        if (why) {
            m_err << "vrpack: skipping the record at offset " << record.headerOffset << ", name "
                  << Shown(why == kNotInCodePage ? record.name : name, why == kNotInCodePage) << ": " << why << "\n";
            rc = 1;
            continue;
        }
        const fs::path target = folder / fs::path(std::u8string(name.begin(), name.end()));
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        uint64_t left = record.header.dataSize;
        bool ok = static_cast<bool>(out);
        while (ok && left > 0) {
            const size_t want = left < buffer.size() ? static_cast<size_t>(left) : buffer.size();
            ok = source.Read(buffer.data(), want) == static_cast<int64_t>(want) &&
                 static_cast<bool>(out.write(buffer.data(), static_cast<std::streamsize>(want)));
            left -= want;
        }
        out.close();
        if (!ok || !out) {
            m_err << "vrpack: cannot write " << Utf8(target) << "\n";
            fs::remove(target, ec);
            rc = 1;
            continue;
        }
        ++written;
        m_out << "extracted " << Utf8(target) << " (" << record.header.dataSize << " bytes)\n";
    }
    if (ReportDamagedEnd(walker, trailer)) rc = 1;
    m_out << written << " files extracted\n";
    return rc;
}
