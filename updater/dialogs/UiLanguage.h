#pragma once
#include <windows.h>

#include <string>

// What depends on the user's UI language looks only at its primary language.
WORD UserUiPrimaryLanguage();

// The face of the dialogs' texts, buttons and frame titles: the Chinese UIs
// get "Microsoft JhengHei", every other language "Arial".
std::wstring UiFace(WORD primaryLanguage);
std::wstring UiFace();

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
