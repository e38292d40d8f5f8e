/*
 * Checks a release-notes document, reports which version entries the updater would show or drop,
 * and then either produces the page for one version or looks for gaps and overlaps between the
 * ranges. Run stores the document name and page path first, because Refuse and WritePage use them.
 * A document that is read but cannot be used goes through Refuse, which also empties the page. Two
 * vectors built side by side, one for the report and one for the updater's own rules, share their
 * indexes, so a place in one names the same entry in the other.
 */
#include "NotesCommand.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "NotesFile.h"
#include "PackageCommands.h"
#include "ReleaseNotePage.h"
#include "SystemError.h"
#ifdef _WIN32
#include "MsXmlNotesReader.h"
#else
#include "LibXmlNotesReader.h"
#endif

namespace {

std::string Utf8(std::wstring_view text) {
    std::string out;
    ToUtf8(text, out);
    return out;
}

// Packs the four parts into 16 bits each, highest part first, so that comparing two numbers
// compares the versions part by part. Adding 1 gives the next version with carry: 1.5.0.65535 is
// followed by 1.5.1.0.
uint64_t Number(const VersionNumber& v) {
    return uint64_t{v.major} << 48 | uint64_t{v.minor} << 32 | uint64_t{v.build} << 16 | v.revision;
}

// The casts keep the low 16 bits of each shifted value, which undoes Number.
VersionNumber FromNumber(uint64_t n) {
    return VersionNumber{static_cast<uint16_t>(n >> 48), static_cast<uint16_t>(n >> 32), static_cast<uint16_t>(n >> 16),
                         static_cast<uint16_t>(n), 1};
}

std::string Range(uint64_t from, uint64_t to) {
    return NotesCommand::Dotted(FromNumber(from)) + " - " + NotesCommand::Dotted(FromNumber(to));
}

// The first words of a note as a reader of the page sees them: no tags,
// white space as single spaces, at most 8 words or 60 characters.
std::string FirstWords(const std::wstring& html) {
    std::wstring plain;
    bool inTag = false, space = false;
    for (wchar_t c : html) {
        if (c == L'<') inTag = true;
        if (inTag) {
            // A tag counts as white space, so "one<br>two" reads as two words.
            if (c == L'>') inTag = false, space = true;
            continue;
        }
        if (c == L' ' || (c >= L'\t' && c <= L'\r')) {
            space = true;
            continue;
        }
        // A pending space is written just before the next visible character, so none appears at
        // either end of the text and a run of them becomes one.
        if (space && !plain.empty()) plain += L' ';
        space = false;
        plain += c;
    }
    size_t words = 0, end = 0;
    while (end < plain.size() && end < 60) {
        // The eighth space comes after the eighth word, so the cut falls there. The limit of 60
        // may cut inside a word.
        if (plain[end] == L' ' && ++words == 8) break;
        ++end;
    }
    return Utf8(plain.substr(0, end)) + (end < plain.size() ? " ..." : "");
}

// One version element as the report sees it. The number less 1 is the index of the entry in the
// vectors Run builds. An entry can be both kept and dropped: the updater lists a range that is
// upside down, yet it applies to no version.
struct Entry {
    size_t number = 0;  // among the version elements, from 1
    long line = 0;
    VersionNumber from, to;
    std::wstring text;
    bool kept = false;    // the updater lists it (IsListedNote)
    std::string dropped;  // why the updater never shows it; empty when it may
};

std::string Label(const Entry& e) {
    std::string label = "#";
    label += std::to_string(e.number);
    if (e.line) {
        label += " (line ";
        label += std::to_string(e.line);
        label += ")";
    }
    return label;
}

// Returns the reason the attribute is unusable, or an empty string when it is fine. A missing
// attribute leaves version as it was; a malformed one still overwrites it with the invalid parse
// result.
std::string RangeCheck(const char* name, const std::optional<std::wstring>& text, VersionNumber& version) {
    if (!text) return std::string("no ") + name;
    version = ParseVersionNumber(*text);
    if (!version.valid) return std::string(name) + " \"" + Utf8(*text) + "\" is not four dotted numbers";
    return {};
}

}  // namespace

std::string NotesCommand::Dotted(const VersionNumber& v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.build) + "." +
           std::to_string(v.revision);
}

// Returns 1 in every case, so callers can return its result as the exit code. The outcome of
// WritePage is not needed, since the code is already 1 and WritePage reports its own error.
int NotesCommand::Refuse(const std::string& reason) {
    m_err << "vrpack: " << m_name << ": " << reason << "\n";
    // The updater shows an empty page.
    WritePage({});
    return 1;
}

bool NotesCommand::WritePage(const std::string& bytes) {
    // Without a page path there is nothing to write, which counts as success.
    if (!m_page) return true;
    SystemError error;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(SystemError::Open(*m_page, true, error), &std::fclose);
    // The file is closed by hand because buffered bytes may reach the disk only then, and a full
    // disk would show up in fclose. After a short write the pointer still owns the file and closes
    // it.
    if (file && (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size()) &&
        std::fclose(file.release()) == 0)
        return true;
    // An error that opening has already recorded is kept. After a failed write or close there is
    // none yet, so the system's last error is taken.
    if (file || error.code == 0) error = SystemError::Last();
    m_err << "vrpack: cannot write " << PackageCommands::Utf8(*m_page) << ": " << error.Text() << "\n";
    return false;
}

int NotesCommand::Run(const std::filesystem::path& document, const std::wstring& platform,
                      const std::optional<VersionNumber>& version, const std::optional<std::filesystem::path>& page) {
    m_name = PackageCommands::Utf8(document);
    m_page = page;
    NotesFile file = NotesFile::Read(document);
    switch (file.status) {
        case NotesFile::Status::CannotRead:
            // Here the page is left untouched, unlike in the refusals below.
            m_err << "vrpack: cannot read " << m_name << ": " << file.error.Text() << "\n";
            return 1;
        case NotesFile::Status::TooLarge:
            return Refuse("over the size limit: " + std::to_string(file.size) + " bytes, the updater takes at most " +
                          std::to_string(kReleaseNotesSizeLimit));
        case NotesFile::Status::Empty: return Refuse("the document is empty");
        case NotesFile::Status::NotUtf8: return Refuse("not UTF-8 at byte " + std::to_string(file.badByte));
        case NotesFile::Status::Read: break;
    }
    // This check and the depth check work on the plain text before an XML reader sees it, so their
    // messages come ahead of any parser error.
    if (HasDocumentTypeDeclaration(file.text))
        return Refuse("a document type declaration, which the updater refuses before reading on");
    if (const size_t deep = FindElementDeeperThan(file.text, kReleaseNotesDepthLimit); deep != std::wstring::npos)
        return Refuse("elements nested deeper than " + std::to_string(kReleaseNotesDepthLimit) + " at line " +
                      std::to_string(1 + std::count(file.text.begin(), file.text.begin() + deep, L'\n')) +
                      ", which the updater refuses before reading on");

#ifdef _WIN32
    NotesDocument xml = MsXmlNotesReader::Read(file.text, platform);
#else
    NotesDocument xml = LibXmlNotesReader::Read(file.bytes, platform);
#endif
    const std::string code = Utf8(platform);
    switch (xml.outcome) {
        case NotesDocument::Outcome::ReaderMissing: return Refuse("no XML reader could be started");
        case NotesDocument::Outcome::NotWellFormed:
            return Refuse("not well-formed at " +
                          (xml.column ? std::to_string(xml.line) + ":" + std::to_string(xml.column)
                                      : "line " + std::to_string(xml.line)) +
                          (xml.detail.empty() ? "" : " (" + xml.detail + ")"));
        case NotesDocument::Outcome::NoProject:
            return Refuse("no project with code \"" + code + "\"" +
                          (xml.detail.empty() ? "" : ": the root is " + xml.detail));
        case NotesDocument::Outcome::NoPlatform:
            return Refuse("no platform named \"windows\" in the project \"" + code + "\"");
        case NotesDocument::Outcome::Read: break;
    }

    // The entries as the updater reads them (its own rules decide which it
    // lists and which it shows), and why it drops some.
    std::vector<Entry> entries;
    // Gets one element for each element of entries, in the same order. The indexes from
    // ApplicableNotes are used on entries further down, so neither vector may skip an element.
    std::vector<ReleaseNoteEntry> read;
    for (const NotesVersionNode& node : xml.versions) {
        Entry e;
        e.number = entries.size() + 1;
        e.line = node.line;
        std::vector<std::string> reasons;
        if (auto r = RangeCheck("from", node.from, e.from); !r.empty()) reasons.push_back(r);
        if (auto r = RangeCheck("to", node.to, e.to); !r.empty()) reasons.push_back(r);
        // Emptiness is judged on the unescaped text, the same text that is passed on to the
        // updater's rules.
        e.text = UnescapeEntities(node.infoText);
        if (!node.hasInfo)
            reasons.push_back("no content/info");
        else if (e.text.empty())
            reasons.push_back("the note is empty");
        read.push_back({e.from, e.to, node.hasInfo ? e.text : std::wstring()});
        // The updater's own rule decides. The reasons collected above merely explain a refusal and
        // are discarded when the entry is listed.
        e.kept = IsListedNote(read.back());
        if (!e.kept)
            for (size_t i = 0; i < reasons.size(); ++i) e.dropped += (i ? "; " : "") + reasons[i];
        entries.push_back(std::move(e));
    }
    // Kept by the updater but never shown: a range upside down, or a from
    // that an earlier entry has whenever that entry applies too.
    // The earlier entry of each from that reaches highest.
    std::map<uint64_t, const Entry*> widestOfFrom;
    // Sized once and indexed by entry number less 1. An empty string means the entry is shown over
    // its whole range.
    std::vector<std::string> partly(entries.size());
    // Goes in document order, because the earlier of two entries with the same from wins. The map
    // holds pointers into entries, which must not grow from here on.
    for (Entry& e : entries) {
        if (!e.kept) continue;
        const uint64_t from = Number(e.from), to = Number(e.to);
        if (from > to) {
            e.dropped = "from " + Dotted(e.from) + " is above to " + Dotted(e.to) + ": it never applies";
            continue;
        }
        // try_emplace leaves an existing element alone, so widest is the earlier entry when there
        // is one.
        auto [widest, isFirst] = widestOfFrom.try_emplace(from, &e);
        if (isFirst) continue;
        const uint64_t hidden = Number(widest->second->to);
        if (hidden >= to) {
            e.dropped = "same from " + Dotted(e.from) + " as " + Label(*widest->second) +
                        ", which comes first and is shown wherever this one applies";
            continue;
        }
        partly[e.number - 1] = "same from as an earlier entry: shown only for " + Range(hidden + 1, to);
        widest->second = &e;
    }

    m_out << m_name << ": project \"" << code << "\", platform \"windows\": " << entries.size()
          << (entries.size() == 1 ? " version entry" : " version entries") << "\n";
    for (const Entry& e : entries) {
        if (!e.dropped.empty()) continue;
        m_out << "  " << Label(e) << "  " << Dotted(e.from) << " - " << Dotted(e.to) << "  " << FirstWords(e.text)
              << "\n";
        if (!partly[e.number - 1].empty()) m_out << "      " << partly[e.number - 1] << "\n";
    }
    bool anyDropped = false;
    for (const Entry& e : entries) {
        if (e.dropped.empty()) continue;
        if (!anyDropped) m_out << "dropped by the updater:\n";
        anyDropped = true;
        m_out << "  " << Label(e) << ": " << e.dropped << "\n";
    }

    if (version) {
        const std::wstring fragment = JoinApplicableNotes(read, *version);
        // An empty page is still written, so that the file matches what the updater would show,
        // but the exit code is 1.
        if (fragment.empty()) {
            if (!WritePage({})) return 1;
            m_err << "vrpack: " << m_name << ": no note applies to " << Dotted(*version)
                  << ": the updater shows an empty page\n";
            return 1;
        }
        m_out << "for " << Dotted(*version) << ":";
        // The places are indexes into read and pick the matching labels from entries.
        for (size_t place : ApplicableNotes(read, *version)) m_out << " " << Label(entries[place]);
        m_out << "\nfragment:\n" << Utf8(fragment) << "\n";
        return WritePage(ReleaseNotePageBytes(fragment)) ? 0 : 1;
    }

    std::vector<std::pair<uint64_t, const Entry*>> byFrom;
    for (const Entry& e : entries)
        if (e.dropped.empty()) byFrom.emplace_back(Number(e.from), &e);
    // Also guards the call to front below, which needs at least one element.
    if (byFrom.empty()) {
        m_err << "vrpack: " << m_name << ": no entry the updater shows: every page is empty\n";
        return 1;
    }
    // What no entry covers between the lowest from and the highest to, and
    // which ranges overlap (neighbours with the same from are told above).
    std::stable_sort(byFrom.begin(), byFrom.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> gaps, overlaps;
    // The highest version covered so far. Sorting by from means that one pass finds the gaps.
    uint64_t coveredTo = Number(byFrom.front().second->to);
    std::vector<const Entry*> open;
    size_t overlapCount = 0;
    for (const auto& [from, e] : byFrom) {
        if (from > coveredTo && from - coveredTo > 1) gaps.push_back(Range(coveredTo + 1, from - 1));
        // A range lying inside an earlier one must not pull the mark back, or a false gap would
        // follow.
        coveredTo = std::max(coveredTo, Number(e->to));
        // Ranges that end before this from cannot meet any later one either, as the froms ascend.
        // Both ends are inclusive, so one that ends exactly at from stays open.
        std::erase_if(open, [from = from](const Entry* o) { return Number(o->to) < from; });
        for (const Entry* o : open) {
            if (o->from == e->from) continue;
            if (++overlapCount <= 20)
                overlaps.push_back(Label(*o) + " and " + Label(*e) + ": " +
                                   Range(from, std::min(Number(o->to), Number(e->to))));
        }
        open.push_back(e);
    }
    if (gaps.empty()) m_out << "no version between the lowest from and the highest to is left without a note\n";
    for (const std::string& gap : gaps) m_out << "no note covers " << gap << "\n";
    for (const std::string& overlap : overlaps) m_out << "ranges overlap: " << overlap << "\n";
    if (overlapCount > overlaps.size()) m_out << "and " << overlapCount - overlaps.size() << " more overlaps\n";
    // Gaps and overlaps are information for the author of the notes and do not change the exit
    // code.
    return 0;
}
