/*
 * Rebuilds from a file on disk what the updater would hand to its notes parser, or records why
 * there is nothing to hand over. Raw bytes pass through newline translation, cutting at zero bytes
 * and decoding, and an early return at any stage leaves its reason in status. CannotRead is the
 * initial status, so failures to open or read only fill in error. The two steps that drop bytes
 * each record an Origins table, which lets a decoding error be traced back to the file.
 */
#include "NotesFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "ReleaseNotePage.h"
#include "Utf8Text.h"

namespace {

// Where the kept bytes came from: runs of bytes kept in one piece, each
// with the offset of its first byte in the source.
class Origins {
public:
    void Keep(size_t at, uint64_t from) {
        // A new run starts only where the distance between kept and source offsets changes. For
        // "ab", CR, LF, "cd" the runs are (0, 0) and (2, 3), because LF moves from offset 3 to 2.
        if (m_runs.empty() || at - m_runs.back().first != from - m_runs.back().second) m_runs.emplace_back(at, from);
    }
    uint64_t Of(size_t at) const {
        // Finds the first run that begins after at and steps back one. With the runs above, offset
        // 3 gives 3 + (3 - 2) = 4. Of several runs with the same start, left by pieces that kept
        // nothing, the last one is used, and that one holds the byte.
        auto run = std::upper_bound(m_runs.begin(), m_runs.end(), at,
                                    [](size_t a, const std::pair<size_t, uint64_t>& r) { return a < r.first; });
        if (run == m_runs.begin()) return at;
        --run;
        return run->second + (at - run->first);
    }

private:
    std::vector<std::pair<size_t, uint64_t>> m_runs;
};

}  // namespace

NotesFile NotesFile::Read(const std::filesystem::path& path) {
    NotesFile file;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(SystemError::Open(path, false, file.error), &std::fclose);
    if (!stream) return file;
    std::string raw;
    char buffer[65536];
    for (;;) {
        const size_t n = std::fread(buffer, 1, sizeof buffer, stream.get());
        raw.append(buffer, n);
        // The server's answer is refused as soon as it passes the limit.
        if (raw.size() > kReleaseNotesSizeLimit) {
            std::fseek(stream.get(), 0, SEEK_END);
            const long end = std::ftell(stream.get());
            file.size = end > 0 ? static_cast<uint64_t>(end) : raw.size();
            file.status = Status::TooLarge;
            return file;
        }
        // A short read means the end or an error; ferror below tells them apart.
        if (n < sizeof buffer) break;
    }
    if (std::ferror(stream.get())) {
        file.error = SystemError::Last();
        return file;
    }
    file.size = raw.size();

    // Text mode.
    std::string text;
    Origins textOrigins;
    text.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\x1A') break;
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        textOrigins.Keep(text.size(), i);
        text += raw[i];
    }
    // Pieces of 1023 bytes, each up to its first zero byte.
    Origins origins;
    for (size_t piece = 0; piece < text.size(); piece += 1023) {
        const size_t length = std::min<size_t>(1023, text.size() - piece);
        const void* zero = std::memchr(text.data() + piece, 0, length);
        const size_t kept = zero ? static_cast<size_t>(static_cast<const char*>(zero) - (text.data() + piece)) : length;
        origins.Keep(file.bytes.size(), piece);
        file.bytes.append(text, piece, kept);
    }
    if (file.bytes.empty()) {
        file.status = Status::Empty;
        return file;
    }
    Utf8Text::Decoded decoded = Utf8Text::Decode(file.bytes);
    if (decoded.badAt != Utf8Text::kValid) {
        // The steps are undone in reverse order: first the offset in the translated text, then the
        // offset in the file.
        file.badByte = textOrigins.Of(origins.Of(decoded.badAt));
        file.status = Status::NotUtf8;
        return file;
    }
    file.text = std::move(decoded.text);
    file.status = Status::Read;
    return file;
}
