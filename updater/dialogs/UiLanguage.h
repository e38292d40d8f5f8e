#pragma once
#include <windows.h>

#include <string>

// The rules below follow the language of the texts the user reads: the string
// table the platform picked from the module, whose primary language this is.
// For a UI language the updater has no table of, that is the table the
// platform falls back to (English, as a rule), so its sentence keeps its own
// word order; for the nine languages it carries it is the user's own.
WORD TextLanguage(HMODULE module);

// The face of the dialogs' texts, buttons and frame titles: the Chinese texts
// get "Microsoft JhengHei", every other language "Arial".
std::wstring UiFace(WORD primaryLanguage);

// Point size of the inner dialogs' texts: French and Spanish texts run
// longer, so they get 7 points, every other language 8.
float TextPointSizeFor(WORD primaryLanguage);

// Whether the new version comes before the installed one in the question
// "Update ... to %s from %s now?": English, Spanish and Italian.
bool NewVersionFirst(WORD primaryLanguage);

// The question with both versions put in the language's order. Only the
// first two "%s" are filled; any other text of the pattern stays as it is.
std::wstring FillVersionQuestion(const std::wstring& pattern, const std::wstring& installedVersion,
                                 const std::wstring& newVersion, WORD primaryLanguage);
