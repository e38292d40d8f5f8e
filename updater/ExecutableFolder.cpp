/*
 * Cuts the file name off the running executable's path to get its folder.
 */
#include "ExecutableFolder.h"

#include <windows.h>

std::wstring GetExecutableFolder() {
    wchar_t module[MAX_PATH + 1] = L"";
    DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
    // A path cut short comes back with length MAX_PATH.
    if (length == 0 || length >= MAX_PATH) return {};
    std::wstring path(module, length);
    size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}
