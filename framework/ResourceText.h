#pragma once
#include <windows.h>

#include <string>

// A text of the module's string tables in the user's UI language (the
// platform picks the table); empty when the id is missing.
std::wstring LoadResourceText(HINSTANCE module, UINT id);

// The language of the string table that LoadResourceText takes the text from:
// the table the platform's loader actually picked, found by where the text
// lies, not by what the loader is expected to pick (Windows and Wine fall
// back differently for a UI language the module has no table of). 0 when
// the text is missing.
LANGID ResourceTextLanguage(HINSTANCE module, UINT id);
