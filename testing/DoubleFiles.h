#pragma once
#include <windows.h>

#include <cstdint>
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

// Delivers a file the way a download does, piece by piece: appends up to
// `bytes` bytes of source, from where target ends now, to target, creating
// target and its folders. Environment variables in both paths are expanded.
// Returns the bytes appended (0 once target is complete), or -1 with the
// Windows error in `error`.
int64_t AppendFilePiece(const std::wstring& source, const std::wstring& target, uint64_t bytes, DWORD& error);

}  // namespace vsudouble
