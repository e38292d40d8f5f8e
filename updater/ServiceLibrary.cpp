#include "ServiceLibrary.h"

namespace {
std::wstring FolderOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring SystemFolder() {
    wchar_t dir[MAX_PATH] = L"";
    const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    return (n > 0 && n < MAX_PATH) ? dir : L"";
}

bool IsFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}
}  // namespace

ModuleHandle LoadServiceLibrary(const std::wstring& path, ServiceLibraryFailure* failure) {
    // Its own folder and the system folder, nothing else (not the current
    // folder, not PATH); systems without these flags (Windows 7 before its
    // 2011 loader update) refuse them, and take the older form.
    ModuleHandle library(
        LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (!library && GetLastError() == ERROR_INVALID_PARAMETER)
        library.Reset(LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!library && failure) {
        const DWORD error = GetLastError();
        *failure = {L"Loading " + path, error, path, {}};
        if (error == ERROR_MOD_NOT_FOUND && IsFile(path)) failure->missing = MissingImports(path);
        SetLastError(error);
    }
    return library;
}

std::wstring MissingImports(const std::wstring& path) {
    // Mapped as an image for reading only: nothing of it runs, nothing it
    // imports is loaded.
    ModuleHandle image(LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    if (!image) return {};
    // The handle of a resource mapping carries flags in its low bits.
    auto* base = reinterpret_cast<const BYTE*>(reinterpret_cast<ULONG_PTR>(image.Get()) & ~ULONG_PTR(3));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return {};
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE) return {};
    // Only a library of this process's width can be loaded here at all.
    if (nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR_MAGIC) return {};
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0 || directory.Size == 0) return {};
    const std::wstring own = FolderOf(path), system = SystemFolder();
    std::wstring missing;
    for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         entry->Name != 0; ++entry) {
        const char* name = reinterpret_cast<const char*>(base + entry->Name);
        const std::wstring wide(name, name + strnlen(name, MAX_PATH));
        // API sets are resolved by the loader, not found as files.
        if (_wcsnicmp(wide.c_str(), L"api-ms-", 7) == 0 || _wcsnicmp(wide.c_str(), L"ext-ms-", 7) == 0) continue;
        if (IsFile(own + L"\\" + wide) || IsFile(system + L"\\" + wide)) continue;
        missing += (missing.empty() ? L"" : L", ") + wide;
    }
    return missing;
}
