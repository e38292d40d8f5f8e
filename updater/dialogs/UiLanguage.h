#pragma once
#include <windows.h>

#include <string>

// What depends on the user's UI language looks only at its primary language.
WORD UserUiPrimaryLanguage();

// The face of the dialogs' texts, buttons and frame titles: the Chinese UIs
// get "Microsoft JhengHei", every other language "Arial".
std::wstring UiFace(WORD primaryLanguage);
std::wstring UiFace();
