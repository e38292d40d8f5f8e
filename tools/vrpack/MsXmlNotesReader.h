#pragma once
#include <string>

#include "NotesDocument.h"

// Reads the notes with MSXML, through the calls and settings of the
// updater's own reader (updater/releasenotes/ReleaseNoteDocument.cpp), and
// keeps what that reader passes over: every version element as it is.
class MsXmlNotesReader {
public:
    static NotesDocument Read(const std::wstring& text, const std::wstring& platform);
};
