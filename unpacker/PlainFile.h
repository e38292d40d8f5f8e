#pragma once
#include <windows.h>

#include "WinHandle.h"

// Files of fixed names in the Windows directory's Temp folder (the log and
// the batch output), where any user may create a file first: a hard or
// symbolic link there would lead the head's writes, with its rights, to a
// file somewhere else. The check is made on the handle that is then used, so
// nothing can be swapped in between.
class PlainFile {
public:
    // Opens (creating when missing) the file at path as a plain file of its
    // own: a link found there is removed and a new file made in its place.
    // *replaced says whether that happened. Empty with the last error set
    // when no plain file can be had there.
    static WinHandle Open(const wchar_t* path, DWORD access, DWORD share, bool* replaced = nullptr);
    // A plain file: neither a link (reparse point), nor one of several names
    // of the same file, nor a folder.
    static bool IsPlain(HANDLE file);
};
