// The head's extraction as the head runs it, timed:
//   UnpackBench.exe PACKAGE          CUnPack::Run on PACKAGE, then DeleteFolder
//   UnpackBench.exe --parts PACKAGE  what the head does besides copying data: the record
//                                    walk with its name checks, its log lines, and the
//                                    steps of a log line one by one (done the way CUtility does)
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "CUnPack.h"
#include "CUtility.h"
#include "PackFileName.h"
#include "PackRecordWalker.h"
#include "PackTrailer.h"
#include "WinFileSource.h"

#include "BenchSupport.h"

using bench::FolderContent;
using bench::Inspect;
using bench::Seconds;
using bench::TempFolder;

namespace {
// Success is judged by what lies in the folder after Run: without a file there the exit code is 1,
// though the figures are printed all the same. The folder has to be inspected before DeleteFolder.
int Extract(const std::wstring& package) {
    CUnPack unpack;
    unpack.SetPackagePath(package);
    const double start = Seconds();
    unpack.Run();
    const double extracted = Seconds();
    // Counted outside both timings: a failed extraction must not pass for a fast one.
    const FolderContent content = Inspect(unpack.GetFolder());
    const double deleteStart = Seconds();
    unpack.DeleteFolder();
    const double deleted = Seconds();
    std::printf("files=%llu bytes=%llu extract_seconds=%.6f delete_seconds=%.6f\n",
                static_cast<unsigned long long>(content.files), static_cast<unsigned long long>(content.bytes),
                extracted - start, deleted - deleteStart);
    return content.files > 0 ? 0 : 1;
}

// The head's own conversion is private to CUnPack.cpp.
std::wstring FromThreadAnsi(const std::string& name) {
    // The first call asks for the length, the second fills a string of that size. An empty name or
    // a failed conversion gives 0 and so an empty result. The code page is the calling thread's,
    // so the same bytes can read differently under another locale.
    int n = MultiByteToWideChar(CP_THREAD_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_THREAD_ACP, 0, name.data(), static_cast<int>(name.size()), wide.data(), n);
    return wide;
}

// Each step of CUtility::Log alone, once per line, with a line of the usual length.
void LogSteps(const std::wstring& path, size_t lines) {
    // Only the debug output and the append use this ready-made line; the formatting step builds
    // its own text from the path.
    const std::wstring line =
        L"[1234]2024-01-01 12:00:00  [CUnPack::UnPackFiles] UnPack count:1001 len:57344 File:" + path + L"  Err:0";
    // Larger than the limit handed to _snwprintf, which writes no terminator when the text is cut
    // off at that limit. The buffer is only written to, never read.
    wchar_t buffer[CUtility::kMaxMessage + 256];
    // Each time taken below ends one step and starts the next, so the four figures together cover
    // the whole stretch from here to the last append.
    const double start = Seconds();
    for (size_t i = 0; i < lines; ++i)
        _snwprintf(buffer, CUtility::kMaxMessage, L"[%s] UnPack count:%d len:%I64d File:%s", L"CUnPack::UnPackFiles",
                   static_cast<int>(i), static_cast<long long>(i), path.c_str());
    const double formatted = Seconds();
    for (size_t i = 0; i < lines; ++i) {
        wchar_t stamp[32] = L"";
        const std::time_t now = std::time(nullptr);
        // If the local time can't be had, the stamp stays empty.
        if (const std::tm* local = std::localtime(&now)) std::wcsftime(stamp, 32, L"%Y-%m-%d %H:%M:%S", local);
    }
    const double stamped = Seconds();
    // The cost of this step depends on whether a debugger or a debug output viewer is listening.
    for (size_t i = 0; i < lines; ++i) OutputDebugStringW(line.c_str());
    const double debugged = Seconds();
    // Beside the real log, so the same folder and the same file system.
    const std::wstring scratch = CUtility::GetLogPath() + L".bench";
    const std::wstring text = line + L"\r\n";
    // The file is opened, written and closed again for each line, so the figure holds the price of
    // opening as well as that of writing. Append access puts each write at the end without a seek.
    for (size_t i = 0; i < lines; ++i) {
        HANDLE file = CreateFileW(scratch.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) continue;
        DWORD written = 0;
        // The count is in bytes, two for each UTF-16 unit.
        WriteFile(file, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written, nullptr);
        CloseHandle(file);
    }
    const double appended = Seconds();
    // Removed after the last time was taken, so the deletion isn't part of the append figure.
    DeleteFileW(scratch.c_str());
    // Begins with a space and ends without a line break because it continues the line Parts has
    // started; Parts ends it.
    std::printf(" format_seconds=%.6f stamp_seconds=%.6f debug_string_seconds=%.6f append_seconds=%.6f",
                formatted - start, stamped - formatted, debugged - stamped, appended - debugged);
}

// The walk first collects all the entries and the logging then runs over the list, so that each
// has a time of its own. The paths serve only as text for the log lines; no file is created under
// them here.
int Parts(const std::wstring& package) {
    struct Entry {
        std::wstring path;
        uint64_t size;
    };
    std::vector<Entry> entries;
    const std::wstring folder = TempFolder(L"unpack");

    const double walkStart = Seconds();
    {
        // Both sources live inside this block, so opening and destroying them counts towards the
        // walk.
        WinFileSource trailerSource(package.c_str());
        const PackTrailer trailer = PackTrailer::Locate(trailerSource);
        if (trailer.status != PackTrailer::Status::Ok) {
            std::fprintf(stderr, "UnpackBench: not a package\n");
            return 1;
        }
        WinFileSource source(package.c_str());
        PackRecordWalker walker(source, trailer.headerOffset);
        PackRecordWalker::Record record;
        while (walker.Next(static_cast<int32_t>(entries.size()), record)) {
            const std::wstring name = FromThreadAnsi(record.name);
            // The name is viewed as char16_t, which has the size of wchar_t on Windows. A result
            // that tests true is a reason to refuse the name, and such a record is left out of the
            // list and of the log lines.
            if (WhyNotBareFileName(std::u16string_view(reinterpret_cast<const char16_t*>(name.data()), name.size())))
                continue;
            entries.push_back({folder + name, record.header.dataSize});
        }
    }
    const double walked = Seconds();

    const wchar_t tag[] = L"CUnPack::UnPackFiles";
    int count = 0;
    for (const Entry& entry : entries) {
        // Two lines go out for each entry, which is why the line count is twice the number of
        // entries.
        CUtility::Log(L"[%s] UnPack file name:%s", tag, entry.path.c_str());
        CUtility::Log(L"[%s] UnPack count:%d len:%I64d File:%s", tag, ++count, static_cast<long long>(entry.size),
                      entry.path.c_str());
    }
    const double logged = Seconds();
    std::printf("records=%zu walk_seconds=%.6f log_lines=%zu log_seconds=%.6f", entries.size(), walked - walkStart,
                entries.size() * 2, logged - walked);
    // Given the same number of lines as the real log got, so the steps can be set against
    // log_seconds: 1000 entries mean 2000 lines in both. Without entries the count is 0 and the
    // folder merely fills the path.
    LogSteps(entries.empty() ? folder : entries.back().path, entries.size() * 2);
    std::printf("\n");
    return 0;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    // A single argument is taken as the package path whatever it says. Wrong usage returns 2,
    // apart from the 1 of a failed measurement.
    if (argc == 2) return Extract(argv[1]);
    if (argc == 3 && std::wstring(argv[1]) == L"--parts") return Parts(argv[2]);
    std::fprintf(stderr, "usage: UnpackBench.exe [--parts] PACKAGE\n");
    return 2;
}
