#pragma once
#include <windows.h>

#include <cstring>
#include <string>

#include "WinHandle.h"

// Why one of the updater service's libraries counts as missing: the step
// that failed, naming the library and the export, and the system's error code.
struct ServiceLibraryFailure {
    std::wstring step;  // "Loading <path>" or "Looking up <name> in <path>"
    DWORD error = 0;
    // For a library that is there but cannot be loaded: its path, and the
    // libraries it imports that are found neither beside it nor in the
    // system folder.
    std::wstring library, missing;
};

// Loads a library by full path, its own folder searched for the libraries
// it needs (a vendor's library ships its helpers beside it); on failure
// *failure says so.
ModuleHandle LoadServiceLibrary(const std::wstring& path, ServiceLibraryFailure* failure);

// The libraries that the library at path imports and that are found neither
// in its own folder nor in the system folder, separated by ", ".
std::wstring MissingImports(const std::wstring& path);

// Looks one name up in a loaded service library; false when it is missing,
// and then *failure names it.
template <typename Fn>
bool FindServiceEntry(const ModuleHandle& library, const std::wstring& path, const char* name, Fn& entry,
                      ServiceLibraryFailure* failure) {
    entry = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library.Get(), name)));
    if (entry) return true;
    const DWORD error = GetLastError();
    if (failure)
        *failure = {L"Looking up " + std::wstring(name, name + std::strlen(name)) + L" in " + path, error, path, {}};
    return false;
}
