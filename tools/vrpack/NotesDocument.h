#pragma once
#include <optional>
#include <string>
#include <vector>

// A release-notes document as the updater's selection sees it, read by the
// XML reader of the host (LibXmlNotesReader on Linux, MsXmlNotesReader on
// Windows): the version elements of the project's "windows" platform, with
// their attributes and note texts still as the DOM gives them.
struct NotesVersionNode {
    long line = 0;                     // 0 where the reader cannot tell
    std::optional<std::wstring> from;  // the attributes, when present
    std::optional<std::wstring> to;    //
    bool hasInfo = false;              // there is a content/info element
    std::wstring infoText;             // its text, as MSXML's text property gives it
};

struct NotesDocument {
    enum class Outcome { Read, NotWellFormed, NoProject, NoPlatform, ReaderMissing };
    Outcome outcome = Outcome::ReaderMissing;
    long line = 0, column = 0;  // where the parser stopped
    std::string detail;         // the parser's own words, or what the root is
    std::vector<NotesVersionNode> versions;
};
