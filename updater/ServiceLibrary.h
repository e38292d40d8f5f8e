#pragma once
#include <windows.h>

#include "WinHandle.h"

// Looks one name up in one of the updater service's libraries; false when it
// is missing (or the library is).
template <typename Fn>
bool FindServiceEntry(const ModuleHandle& library, const char* name, Fn& entry) {
    entry = library ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library.Get(), name))) : nullptr;
    return entry != nullptr;
}
