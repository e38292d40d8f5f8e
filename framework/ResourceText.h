#pragma once
#include <windows.h>

#include <string>

// A text of the module's string tables in the user's UI language (the
// platform picks the table); empty when the id is missing.
std::wstring LoadResourceText(HINSTANCE module, UINT id);
