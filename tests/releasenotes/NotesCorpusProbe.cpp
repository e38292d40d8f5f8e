// The updater's own reading of release-notes documents, for the corpus test
// (tests/vrpack/notes-corpus-test.py): each document is served by the
// loopback notes server and taken by PrepareReleaseNotePage as in a real
// run, with the machine's Version set to the case's version.
//
//     notes_corpus_probe CASES RESULTS
//
// CASES: one case a line, "PATH<TAB>PLATFORM<TAB>VERSION" (UTF-8), PATH the
// document's path on the server's machine. RESULTS: one line a case,
// "REASON<TAB>PAGE", REASON the updater's log line that names the refusal
// (utf8, doctype, depth, parse, size, or - for none) and PAGE the page's bytes in hex.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "NotesServer.h"
#include "RegistryKeys.h"
#include "ReleaseNoteDocument.h"
#include "ReleaseNotesFetch.h"
#include "UpdateSettings.h"
#include "UpdaterTestSupport.h"
#include "WinHandle.h"

using namespace updatertest;

namespace {

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The log line that names why the document gave no notes, if any.
std::string Reason() {
    struct Line {
        const wchar_t* start;
        const char* reason;
    };
    const Line lines[] = {
        {L"Reading the release notes as UTF-8 failed", "utf8"},
        {L"Reading the release notes (a document type declaration is refused) failed", "doctype"},
        {L"Reading the release notes (elements nested deeper than ", "depth"},
        {L"Parsing the release notes XML failed", "parse"},
        {L"Body of ", "size"},
        {L"Body is larger than the limit", "size"},
    };
    for (const std::wstring& message : LogMessages())
        for (const Line& line : lines)
            if (message.rfind(line.start, 0) == 0) return line.reason;
    return "-";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: notes_corpus_probe CASES RESULTS\n");
        return 2;
    }
    std::ifstream cases(argv[1], std::ios::binary);
    std::ofstream results(argv[2], std::ios::binary);
    if (!cases || !results) {
        std::fprintf(stderr, "notes_corpus_probe: cannot open the cases or the results\n");
        return 2;
    }
    if (notestest::Port() == 0) {
        std::fprintf(stderr, "notes_corpus_probe: the notes server is not running\n");
        return 1;
    }
    WinHandle quit(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const std::wstring language = GetUserLanguageTag();
    std::string line;
    while (std::getline(cases, line)) {
        if (line.empty()) continue;
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        if (fields.size() != 3) {
            std::fprintf(stderr, "notes_corpus_probe: bad case line %s\n", line.c_str());
            return 2;
        }
        const std::wstring platform = Utf16(fields[1]);
        ClearMachine();
        const std::wstring platformKey = RegistryKeys::kPlatformsPrefix + platform;
        SetDword(platformKey, L"RetryWait", 100);
        SetString(platformKey, L"VDRSURL", notestest::Url(L"/{PLATFORM}/updatenotes/{LAN}/{PLATFORM}.xml"));
        SetString(RegistryKeys::kUpdater, L"Version", Utf16(fields[2]));
        // The same document in English and in the user's language.
        const std::string route = "{\"body_file\": " + JsonString(fields[0]) + "}";
        std::string routes = "{";
        for (const std::wstring& tag : {std::wstring(L"en-US"), language}) {
            if (routes.size() > 1) routes += ", ";
            routes +=
                JsonString("/" + fields[1] + "/updatenotes/" + Utf8(tag) + "/" + fields[1] + ".xml") + ": " + route;
        }
        notestest::SetRoutes(routes + "}");
        DeleteLog();
        DeleteFileW(GetReleaseNotePath().c_str());

        PrepareReleaseNotePage(quit.Get(), UpdateSettings::GetReleaseNotesSettings(platform), platform, kProduct);

        results << Reason() << '\t' << Hex(ReadBytes(GetReleaseNotePath())) << '\n';
    }
    ClearMachine();
    DeleteLog();
    return results ? 0 : 1;
}
