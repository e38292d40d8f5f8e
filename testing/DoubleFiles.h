#pragma once
#include <windows.h>

#include <string>
#include <string_view>

#include "WideText.h"

// What the service doubles share about their own module, files and texts.
namespace vsudouble {

// The DLL this code is linked into. With addReference the caller owns one
// reference and must give it back (FreeLibrary or FreeLibraryAndExitThread).
HMODULE OwnModule(bool addReference = false);
// Folder of that DLL, without a trailing backslash.
std::wstring OwnFolder();

using widetext::Utf16;
using widetext::Utf8;

// False when the file cannot be opened (missing, for instance).
bool ReadWholeFile(const std::wstring& path, std::string& bytes);

}  // namespace vsudouble
