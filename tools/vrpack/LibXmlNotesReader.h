#pragma once
#include <string>

#include "NotesDocument.h"

// Reads the notes with libxml2 the way the updater's MSXML reads them: the
// text is taken as UTF-8 whatever its declaration says, nothing outside it is
// loaded, the nodes are selected by the updater's expressions and a note's
// text follows MSXML's text property (white space between elements, CDATA).
class LibXmlNotesReader {
public:
    static NotesDocument Read(const std::string& utf8, const std::wstring& platform);
};
