/*
 * Carries out the build, list, extract and verify commands, turning each outcome into report lines
 * and an exit code. Build checks everything it can before it calls PackWriter, so a refused input
 * leaves no package behind. List and Extract share one path: locate the trailer, walk the records
 * from the offset it gives, then let ReportDamagedEnd judge where the walk stopped. Verify leaves
 * the judgement to PackageVerifier and prints what it found. Name checks and the quoting of names
 * also come from PackageVerifier, so the commands agree with it about which stored names are
 * usable.
 */
#include "PackageCommands.h"

#include <cstdio>
#include <map>
#include <memory>

#include "FileNameCase.h"
#include "PackFileName.h"
#include "PackRecordWalker.h"
#include "PackTrailer.h"
#include "PackWriter.h"
#include "PackageVerifier.h"
#include "ProgressMeter.h"
#include "StdFileSource.h"
#include "SystemError.h"

namespace fs = std::filesystem;

namespace {
struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string Shown(const std::string& ansi, const std::string& decoded, const char* why) {
    // Compares addresses, not text: NameProblem returns this very constant when decoding fails.
    // Only then is the decoded name unusable and the stored bytes are shown instead.
    const bool raw = why == PackageVerifier::kNotInCodePage;
    return PackageVerifier::Shown(raw ? ansi : decoded, raw);
}
}  // namespace

std::string PackageCommands::Utf8(const fs::path& path) {
    const std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

std::string PackageCommands::Count(uint64_t n, const char* noun) {
    // Zero takes the plural too: "0 files".
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// Exit code 2 is kept for a missing code page, and every other failure gives 1. All inputs are
// examined before the command gives up, so one run names every file that has to be changed.
int PackageCommands::Build(const fs::path& head, const fs::path& output, const std::vector<fs::path>& files) {
    if (!m_codePage.IsAvailable()) {
        m_err << "vrpack: code page " << m_codePage.Number() << " is not available here\n";
        return 2;
    }
    {
        // The block ends the life of this source before PackWriter::Write is given the same path.
        StdFileSource source(head);
        if (!source.IsOpen()) {
            m_err << "vrpack: cannot read the head " << Utf8(head) << ": " << source.OpenError().Text() << "\n";
            return 1;
        }
        const PackTrailer pe = PackTrailer::Locate(source);
        const bool knownMagic = pe.magic == PackTrailer::kMagicPe32 || pe.magic == PackTrailer::kMagicPe32Plus;
        if (!pe.signSizeKnown || !knownMagic || !PackageVerifier::IsProgram(source)) {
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
    uint64_t totalBytes = 0;
    for (const auto& file : files) {
        const std::string shown = Utf8(file);
        const std::string name = Utf8(file.filename());
        std::string ansi, reason;
        // A null result means the name can be stored and ansi holds its encoded form. The file
        // itself is looked at only after its name has passed.
        if (const char* why = StoredName(name, ansi)) {
            reason = why;
        } else {
            std::error_code ec;
            StdFileSource input(file);
            // Tested before the open result, so a folder is named as such whatever opening it
            // reported.
            if (fs::is_directory(file, ec))
                reason = "a folder, not a file";
            else if (!input.IsOpen())
                reason = input.OpenError().Text();
            totalBytes += input.Size();
        }
        if (!reason.empty()) {
            m_err << "vrpack: refusing " << shown << ": " << reason << "\n";
            refused = true;
            continue;
        }
        // Compared as the head will see the name: decoded from the code page, then as Windows folds it.
        auto [it, fresh] = seen.emplace(PackageVerifier::SameFileKey(m_codePage, ansi), shown);
        // Duplicates are a warning, not a refusal: both files still go into inputs, in the order
        // given. The map keeps the first path, so a third file of the same name is also reported
        // against the first.
        if (!fresh)
            m_err << "vrpack: warning: " << shown << " has the same name as " << it->second
                  << "; the later one replaces the earlier when extracted\n";
        inputs.push_back({file, ansi});
    }
    if (refused) {
        m_err << "vrpack: nothing written\n";
        return 1;
    }
    // The writer says only that it could not create its file; the system says why.
    {
        std::error_code ec;
        // Probing a neighbouring name shows whether the folder can be written to and leaves an
        // existing output file untouched. The probe lives only as long as the if statement below,
        // so it is closed before the remove.
        fs::path partial = output;
        partial += ".partial";
        SystemError why;
        std::string reason;
        if (fs::is_directory(output, ec))
            reason = "it is a folder";
        else if (File probe(SystemError::Open(partial, true, why)); !probe)
            reason = why.Text();
        fs::remove(partial, ec);
        if (!reason.empty()) {
            m_err << "vrpack: cannot write " << Utf8(output) << ": " << reason << "; nothing written\n";
            return 1;
        }
    }

    std::string error, headName;
    // A head name that the code page cannot express does not stop the build; a fixed name takes
    // its place.
    if (!m_codePage.Encode(Utf8(head.filename()), headName)) headName = "VRUnPackFile.exe";
    std::string what = "building ";
    what += Utf8(output.filename());
    ProgressMeter meter(m_err, m_showProgress, what, totalBytes, inputs.size());
    const bool written = PackWriter::Write(head, headName, inputs, output, error,
                                           [&](uint64_t bytes, size_t done) { meter.Update(bytes, done); });
    // Must come before any message, or the text would be written on the end of the progress line.
    meter.Clear();
    if (!written) {
        m_err << "vrpack: " << error << "; nothing written\n";
        return 1;
    }
    m_out << "wrote " << Utf8(output) << " with " << Count(inputs.size(), "file") << "\n";
    return 0;
}

// Returns nullptr on success, and ansi may be used only then. The length is tested last because
// the limit counts encoded bytes, not characters: in a code page with two bytes for a character,
// 130 such characters make 260 bytes and are refused.
const char* PackageCommands::StoredName(const std::string& utf8, std::string& ansi) const {
    std::u16string wide;
    if (!Utf8ToUtf16(utf8, wide)) return "name is not valid UTF-8";
    if (const char* bad = WhyNotBareFileName(wide)) return bad;
    if (!m_codePage.Encode(utf8, ansi)) return "name cannot be written in the package's code page";
    if (ansi.size() > PackRecordHeader::kMaxNameLength) return "name is longer than 259 bytes";
    return nullptr;
}

bool PackageCommands::ReportDamagedEnd(const PackRecordWalker& walker, const PackTrailer& trailer) {
    // A sound package ends its walk at the filler or the trailer, never at the end of the file.
    const auto end = walker.GetEnd();
    // With the trailer at offset 5000, a walk that stops at 4800 leaves 200 bytes of filler and
    // one that stops at 5000 leaves none; both pass. A stop at 5020 has read the trailer as part
    // of a record and is reported.
    if (!PackRecordWalker::IsDamage(end) && end != PackRecordWalker::End::NoMoreBytes &&
        walker.EndOffset() <= trailer.trailerOffset)
        return false;
    m_err << "vrpack: damaged package: "
          << (PackRecordWalker::IsDamage(end) ? PackRecordWalker::Describe(end) : "the records run into the trailer")
          << " at offset " << walker.EndOffset() << "\n";
    return true;
}

// Prints each fact as soon as it is known, so a damaged package still shows everything up to the
// damage. The listing goes to m_out and the complaints to m_err, so either can be redirected
// alone.
int PackageCommands::List(const fs::path& package) {
    StdFileSource source(package);
    if (!source.IsOpen()) {
        m_err << "vrpack: cannot read " << Utf8(package) << ": " << source.OpenError().Text() << "\n";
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
        const char* why = PackageVerifier::NameProblem(m_codePage, record.name, name);
        ++count;
        m_out << "record " << count << " at offset " << record.headerOffset << ": " << record.header.dataSize
              << " bytes, name ";
        // An unusable name does not end the walk. The record is listed with the reason, the
        // complaint is repeated on m_err, and the exit code becomes 1 at the end.
        if (why)
            m_out << Shown(record.name, name, why) << " skipped when extracted: " << why << "\n";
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
    // The subtraction is unsigned and cannot wrap, because ReportDamagedEnd has already turned
    // away a walk that ended past the trailer.
    m_out << "filler: " << (trailer.trailerOffset - walker.EndOffset()) << " bytes\n";
    return badName ? 1 : 0;
}

// One bad record does not stop the rest: a skipped name or a failed file sets rc to 1 and the walk
// goes on. Files already extracted stay in the folder even when the end of the records turns out
// to be damaged.
int PackageCommands::Extract(const fs::path& package, const fs::path& folder) {
    StdFileSource source(package);
    if (!source.IsOpen()) {
        m_err << "vrpack: cannot read " << Utf8(package) << ": " << source.OpenError().Text() << "\n";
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
    if (ec) {
        m_err << "vrpack: cannot create " << Utf8(folder) << ": " << ec.message() << "\n";
        return 1;
    }

    // The totals for the progress line: one walk over the headers alone.
    uint64_t totalBytes = 0;
    // Both totals stay zero when progress is off, which does no harm because a disabled meter
    // draws nothing.
    size_t totalFiles = 0;
    PackRecordWalker::Record record;
    if (m_showProgress) {
        PackRecordWalker headers(source, trailer.headerOffset);
        for (; headers.Next(static_cast<int32_t>(totalFiles), record); ++totalFiles)
            totalBytes += record.header.dataSize;
    }
    std::string what = "extracting ";
    what += Utf8(package.filename());
    ProgressMeter meter(m_err, m_showProgress, what, totalBytes, totalFiles);

    PackRecordWalker walker(source, trailer.headerOffset);
    // One buffer of 1 MiB serves all records, so memory use does not grow with the size of a file.
    std::vector<char> buffer(1 << 20);
    int32_t written = 0;
    uint64_t bytesDone = 0;
    size_t filesDone = 0;
    int rc = 0;
    while (walker.Next(written, record)) {
        meter.Update(bytesDone, filesDone);
        std::string name;
        const char* why = PackageVerifier::NameProblem(m_codePage, record.name, name);
        if (why) {
            meter.Clear();
            m_err << "vrpack: skipping the record at offset " << record.headerOffset << ", name "
                  << Shown(record.name, name, why) << ": " << why << "\n";
            bytesDone += record.header.dataSize;
            ++filesDone;
            rc = 1;
            continue;
        }
        // Built from char8_t so that the name is taken as UTF-8 and not in the platform's narrow
        // encoding. Joining an absolute path would discard folder, so the name check above has to
        // come first.
        const fs::path target = folder / fs::path(std::u8string(name.begin(), name.end()));
        SystemError failure;
        File out(SystemError::Open(target, true, failure));
        bool ok = out != nullptr;
        uint64_t left = record.header.dataSize;
        while (ok && left > 0) {
            // A record of 2500000 bytes is copied as 1048576, 1048576 and 402848. An empty record
            // skips the loop and leaves an empty file.
            const size_t want = left < buffer.size() ? static_cast<size_t>(left) : buffer.size();
            // There is no seek here: the read relies on Next having left the source at the first
            // byte of the record's data. Nothing may move the source between the two.
            if (source.Read(buffer.data(), want) != static_cast<int64_t>(want)) {
                ok = false;
                // An empty failure has code 0, which makes the message below blame the package and
                // not the target file.
                failure = {};
            } else if (std::fwrite(buffer.data(), 1, want, out.get()) != want) {
                ok = false;
                failure = SystemError::Last();
            }
            left -= want;
            bytesDone += want;
            meter.Update(bytesDone, filesDone);
        }
        // Closed by hand because buffered data may fail to reach the disk only at this point, and
        // the deleter would ignore that result. Testing ok last still closes the file after an
        // earlier error and keeps that error's reason.
        if (out && std::fclose(out.release()) != 0 && ok) {
            ok = false;
            failure = SystemError::Last();
        }
        ++filesDone;
        if (!ok) {
            meter.Clear();
            m_err << "vrpack: cannot write " << Utf8(target) << ": "
                  << (failure.code ? failure.Text() : "the package cannot be read there") << "\n";
            fs::remove(target, ec);
            rc = 1;
            continue;
        }
        ++written;
        meter.Clear();
        // Flushed so that this line appears before the meter draws again on the other stream.
        m_out << "extracted " << Utf8(target) << " (" << record.header.dataSize << " bytes)\n" << std::flush;
    }
    meter.Clear();
    if (ReportDamagedEnd(walker, trailer)) rc = 1;
    m_out << Count(static_cast<uint64_t>(written), "file") << " extracted\n";
    return rc;
}

int PackageCommands::Verify(const fs::path& package, bool requireSignature) {
    StdFileSource source(package);
    if (!source.IsOpen()) {
        m_err << "vrpack: cannot read " << Utf8(package) << ": " << source.OpenError().Text() << "\n";
        return 1;
    }
    PackageVerifier verifier(source, m_codePage);
    if (!verifier.Verify(requireSignature)) {
        m_err << "vrpack: " << Utf8(package) << " would not install as built:\n";
        for (const auto& problem : verifier.Problems()) m_err << "  " << problem << "\n";
        return 1;
    }
    m_out << "verified " << Utf8(package) << ": the head extracts " << Count(verifier.Files(), "file")
          << " and runs run.bat; ";
    // A negative size cannot get here, since Verify records it as a problem; the else branch
    // therefore means exactly zero.
    if (verifier.SignSize() > 0)
        m_out << "certificate table: " << verifier.SignSize() << " bytes\n";
    else
        m_out << "not signed\n";
    return 0;
}
