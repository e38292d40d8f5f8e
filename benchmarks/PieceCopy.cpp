// The floor for a 1024-byte piece: the package's record data copied with
// ReadFile/WriteFile, one piece at a time, into one file per record, and
// nothing else (no log, no name work: the layout is read before the clock runs).
//   PieceCopy.exe PACKAGE
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "PackRecordWalker.h"
#include "PackTrailer.h"
#include "WinFileSource.h"

#include "BenchSupport.h"

using bench::FolderContent;
using bench::Inspect;
using bench::Seconds;
using bench::TempFolder;

namespace {
// Layout lists where the data of each record lies in the package, and wmain then copies those
// ranges into numbered files in a temporary folder. The folder is cleared first, so that files
// left by an earlier run do not enter the count. Inspect runs between the two timed parts, so its
// cost falls into neither the copy nor the delete figure.
constexpr DWORD kPiece = 1024;

// offset counts from the start of the package, as the seek from FILE_BEGIN needs.
struct Entry {
    uint64_t offset, size;
};

// entries must come in empty, because its size serves as the index of the next record. On false it
// may already hold some records.
bool Layout(const std::wstring& package, std::vector<Entry>& entries) {
    WinFileSource source(package.c_str());
    const PackTrailer trailer = PackTrailer::Locate(source);
    if (!source.IsOpen() || trailer.status != PackTrailer::Status::Ok) return false;
    PackRecordWalker walker(source, trailer.headerOffset);
    PackRecordWalker::Record record;
    while (walker.Next(static_cast<int32_t>(entries.size()), record))
        entries.push_back({record.dataOffset, record.header.dataSize});
    // Next also returns false on damage, so the reason for the end decides whether the list is
    // complete.
    return !PackRecordWalker::IsDamage(walker.GetEnd());
}

// folder must end with a backslash. Subfolders are skipped, and a folder that still holds one
// stays, since RemoveDirectoryW removes only empty folders.
void Clear(const std::wstring& folder) {
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder + L"*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW((folder + entry.cFileName).c_str());
        } while (FindNextFileW(find, &entry));
        // Closed before the removal, as an open search handle keeps the folder in use.
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: PieceCopy.exe PACKAGE\n");
        return 2;
    }
    std::vector<Entry> entries;
    if (!Layout(argv[1], entries)) {
        std::fprintf(stderr, "PieceCopy: cannot read the records of the package\n");
        return 1;
    }
    const std::wstring folder = TempFolder(L"piececopy");
    Clear(folder);
    CreateDirectoryW(folder.c_str(), nullptr);
    std::vector<std::wstring> paths;
    for (size_t i = 0; i < entries.size(); ++i) paths.push_back(folder + L"file" + std::to_wstring(i) + L".bin");

    char piece[kPiece];
    bool ok = true;
    const double start = Seconds();
    HANDLE in = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    for (size_t i = 0; i < entries.size() && ok && in != INVALID_HANDLE_VALUE; ++i) {
        LARGE_INTEGER to;
        to.QuadPart = static_cast<LONGLONG>(entries[i].offset);
        HANDLE out =
            CreateFileW(paths[i].c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ok = out != INVALID_HANDLE_VALUE && SetFilePointerEx(in, to, nullptr, FILE_BEGIN);
        // A record of 2500 bytes goes in pieces of 1024, 1024 and 452; one of size 0 leaves an
        // empty file.
        for (uint64_t left = entries[i].size; ok && left > 0;) {
            const DWORD want = left < kPiece ? static_cast<DWORD>(left) : kPiece;
            DWORD got = 0, put = 0;
            // ReadFile also succeeds with fewer bytes at the end of the file, so a short count is
            // checked for and stops the copy.
            ok = ReadFile(in, piece, want, &got, nullptr) && got == want && WriteFile(out, piece, got, &put, nullptr) &&
                 put == got;
            left -= want;
        }
        if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    }
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    const double copied = Seconds();

    const FolderContent content = Inspect(folder);
    const double deleteStart = Seconds();
    Clear(folder);
    const double deleted = Seconds();
    std::printf("files=%llu bytes=%llu copy_seconds=%.6f delete_seconds=%.6f\n",
                static_cast<unsigned long long>(content.files), static_cast<unsigned long long>(content.bytes),
                copied - start, deleted - deleteStart);
    // ok stays true when the package could not be opened, as the loop never runs, so the handle
    // value is tested too.
    return ok && in != INVALID_HANDLE_VALUE ? 0 : 1;
}
