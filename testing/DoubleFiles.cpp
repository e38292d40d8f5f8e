/*
 * Locates the DLL this code is linked into and its folder, and reads and extends files.
 * AppendFilePiece keeps no state between calls: the target's present length is also the offset at
 * which it goes on in the source, so repeated calls with the same paths copy a file piece by
 * piece.
 */
#include "DoubleFiles.h"

#include <algorithm>

#include "WinHandle.h"

namespace vsudouble {

namespace {
// Any object of this library lies inside the DLL it is linked into.
const char kInsideThisModule = 0;

// Every folder above path, from the top down; existing ones are fine.
void CreateFoldersAbove(const std::wstring& path) {
    // The search starts at index 3 to pass over a root such as C:\. For C:\a\b\f.txt it creates
    // C:\a, then C:\a\b; the last part is left alone as the file name.
    for (size_t slash = path.find_first_of(L"\\/", 3); slash != std::wstring::npos;
         slash = path.find_first_of(L"\\/", slash + 1))
        CreateDirectoryW(path.substr(0, slash).c_str(), nullptr);
}
}  // namespace

HMODULE OwnModule(bool addReference) {
    DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;
    if (!addReference) flags |= GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    HMODULE module = nullptr;
    GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(&kInsideThisModule), &module);
    return module;
}

std::wstring OwnFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(OwnModule(), path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return L".";
        // A path that does not fit is cut and n equals the buffer size, so only a smaller n is a
        // whole path. Otherwise the buffer doubles, from 260 to 520 and so on.
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

bool ReadWholeFile(const std::wstring& path, std::string& bytes) {
    bytes.clear();
    // Share everything: a test may replace the file while a call reads it.
    WinHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    char buffer[16384];
    DWORD got = 0;
    while (ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    return true;
}

int64_t AppendFilePiece(const std::wstring& sourceText, const std::wstring& targetText, uint64_t bytes, DWORD& error) {
    const std::wstring source = widetext::Expanded(sourceText), target = widetext::Expanded(targetText);
    error = 0;
    WinHandle in(CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!in) {
        error = GetLastError();
        return -1;
    }
    CreateFoldersAbove(target);
    // Append access puts each write at the end of the file without a seek; the attribute right is
    // there for GetFileSizeEx.
    WinHandle out(CreateFileW(target.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER done{};
    if (!out || !GetFileSizeEx(out.Get(), &done)) {
        error = GetLastError();
        return -1;
    }
    // A position at or past the source's end is no error: the first read then gets 0 bytes and the
    // call returns 0.
    if (!SetFilePointerEx(in.Get(), done, nullptr, FILE_BEGIN)) {
        error = GetLastError();
        return -1;
    }
    int64_t appended = 0;
    char buffer[65536];
    while (static_cast<uint64_t>(appended) < bytes) {
        // The minimum is taken in 64 bits before narrowing, so a huge request is not cut. 100000
        // bytes are read as 65536, then 34464.
        const DWORD want = static_cast<DWORD>(std::min<uint64_t>(sizeof buffer, bytes - appended));
        DWORD got = 0, written = 0;
        if (!ReadFile(in.Get(), buffer, want, &got, nullptr) || !WriteFile(out.Get(), buffer, got, &written, nullptr) ||
            written != got) {
            error = GetLastError();
            // Pieces written before the failure stay in the target, and the next call goes on
            // after them.
            return -1;
        }
        appended += got;
        if (got < want) break;
    }
    return appended;
}

}  // namespace vsudouble
