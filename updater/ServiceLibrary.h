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
};

// Loads a library by full path; on failure *failure says so.
inline ModuleHandle LoadServiceLibrary(const std::wstring& path, ServiceLibraryFailure* failure) {
    ModuleHandle library(LoadLibraryW(path.c_str()));
    if (!library && failure) *failure = {L"Loading " + path, GetLastError()};
    return library;
}

// Looks one name up in a loaded service library; false when it is missing,
// and then *failure names it.
template <typename Fn>
bool FindServiceEntry(const ModuleHandle& library, const std::wstring& path, const char* name, Fn& entry,
                      ServiceLibraryFailure* failure) {
    entry = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library.Get(), name)));
    if (entry) return true;
    const DWORD error = GetLastError();
    if (failure) *failure = {L"Looking up " + std::wstring(name, name + std::strlen(name)) + L" in " + path, error};
    return false;
}
