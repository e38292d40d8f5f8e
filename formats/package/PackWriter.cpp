/*
 * Builds a package in one forward pass: the head, a header and data for each input, then filler
 * and trailer. WriteTo produces the content and keeps the position and totals, while Write owns
 * the temporary file around it. A failure sets error and returns false up to Write, which removes
 * the partial file. The file is closed before it is renamed or removed.
 */
#include "PackWriter.h"

#include <cstdio>
#include <functional>
#include <memory>

#include "PackRecordHeader.h"

namespace fs = std::filesystem;

namespace {
struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File Open(const fs::path& path, bool write) {
#ifdef _WIN32
    // Paths are wide strings on Windows and narrow ones elsewhere. Binary mode keeps newline bytes
    // unchanged.
    return File(_wfopen(path.c_str(), write ? L"wb" : L"rb"));
#else
    return File(std::fopen(path.c_str(), write ? "wb" : "rb"));
#endif
}

constexpr size_t kCopyBuffer = 1 << 20;

// Copies the whole of path to out; returns the number of bytes copied.
bool CopyInto(std::FILE* out, const fs::path& path, std::vector<char>& buffer, uint64_t& copied, std::string& error,
              const std::function<void(uint64_t)>& copiedSoFar = {}) {
    File in = Open(path, false);
    if (!in) {
        error = "cannot read " + path.string();
        return false;
    }
    copied = 0;
    for (;;) {
        size_t got = std::fread(buffer.data(), 1, buffer.size(), in.get());
        if (got > 0 && std::fwrite(buffer.data(), 1, got, out) != got) {
            error = "write error";
            return false;
        }
        copied += got;
        if (copiedSoFar && got > 0) copiedSoFar(copied);
        // fread delivers less than asked only at the end of the file or on an error, and ferror
        // below tells which. A file of exactly one buffer takes a second round that reads 0 bytes.
        if (got < buffer.size()) break;
    }
    if (std::ferror(in.get())) {
        error = "read error in " + path.string();
        return false;
    }
    return true;
}

bool PutHeader(std::FILE* out, const PackRecordHeader& header) {
    unsigned char bytes[PackRecordHeader::kSize];
    header.ToBytes(bytes);
    return std::fwrite(bytes, 1, sizeof bytes, out) == sizeof bytes;
}

bool WriteTo(std::FILE* out, const fs::path& head, const std::string& headName,
             const std::vector<PackWriter::Input>& inputs, std::string& error, const PackWriter::Progress& progress) {
    std::vector<char> buffer(kCopyBuffer);
    uint64_t headLength = 0;
    if (!CopyInto(out, head, buffer, headLength, error)) return false;

    uint64_t runningTotal = 0, position = headLength;
    // Records are numbered from 2; the trailer takes 1.
    uint32_t ordinal = 2;
    size_t filesDone = 0;
    for (const auto& input : inputs) {
        std::error_code ec;
        // The header goes out before the data, so the size is taken now and compared with the
        // bytes really copied afterwards.
        const uint64_t expected = fs::file_size(input.path, ec);
        if (ec) {
            error = "cannot read " + input.path.string() + ": " + ec.message();
            return false;
        }
        PackRecordHeader header;
        header.fileCount = static_cast<int32_t>(inputs.size());
        header.ordinal = ordinal++;
        header.dataSize = expected;
        // Includes this file: sizes 10 and 5 give totals 10 and 15.
        header.runningTotal = runningTotal + expected;
        if (!header.SetName(input.ansiName)) {
            error = "name too long: " + input.ansiName;
            return false;
        }
        if (!PutHeader(out, header)) {
            error = "write error";
            return false;
        }
        uint64_t copied = 0;
        // runningTotal grows only after the copy, so adding n gives the data bytes so far;
        // filesDone does not yet count this file.
        const auto told = [&](uint64_t n) { progress(runningTotal + n, filesDone); };
        if (!CopyInto(out, input.path, buffer, copied, error, progress ? told : std::function<void(uint64_t)>()))
            return false;
        if (copied != expected) {
            error = input.path.string() + " changed while it was being packed";
            return false;
        }
        runningTotal += copied;
        position += PackRecordHeader::kSize + copied;
        // Also reports an empty file, for which CopyInto makes no call.
        if (progress) progress(runningTotal, ++filesDone);
    }

    const std::vector<char> filler(PackWriter::FillerLength(position), char(0xFF));
    PackRecordHeader trailer;
    // fileCount stays 0, which ends a walk that reaches the trailer.
    trailer.ordinal = 1;
    // The head's length is also the offset of the first record header, which PackTrailer::Locate
    // reads back from dataSize.
    trailer.dataSize = trailer.runningTotal = headLength;
    // Cut to 259 bytes, so SetName cannot fail here.
    trailer.SetName(headName.substr(0, PackRecordHeader::kMaxNameLength));
    if (std::fwrite(filler.data(), 1, filler.size(), out) != filler.size() || !PutHeader(out, trailer)) {
        error = "write error";
        return false;
    }
    return true;
}
}  // namespace

uint64_t PackWriter::FillerLength(uint64_t endOfRecords) {
    // Makes the trailer end on a multiple of 8. For 1000 the sum 1284 leaves 4, so the filler is
    // 4; for 1001 it would be 3 and becomes 11, ending at 1296.
    uint64_t filler = (8 - (endOfRecords + PackRecordHeader::kSize) % 8) % 8;
    return (filler > 0 && filler < 4) ? filler + 8 : filler;
}

bool PackWriter::Write(const fs::path& head, const std::string& headName, const std::vector<Input>& inputs,
                       const fs::path& output, std::string& error, const Progress& progress) {
    fs::path partial = output;
    partial += ".partial";
    bool ok = false;
    {
        File out = Open(partial, true);
        if (!out) {
            error = "cannot create " + partial.string();
            return false;
        }
        ok = WriteTo(out.get(), head, headName, inputs, error, progress);
        // Closed by hand because buffered data may fail to reach the disk only now. Testing ok
        // keeps an earlier error text.
        if (std::fclose(out.release()) != 0 && ok) {
            error = "write error";
            ok = false;
        }
    }
    std::error_code ec;
    if (ok) {
        // An existing output is replaced only here, once the new package is complete and closed.
        fs::rename(partial, output, ec);
        if (ec) {
            error = "cannot rename to " + output.string() + ": " + ec.message();
            ok = false;
        }
    }
    if (!ok) fs::remove(partial, ec);
    return ok;
}
