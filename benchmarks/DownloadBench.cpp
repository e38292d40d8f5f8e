// Times CSimpleDownloader fetching one URL into one file.
//   DownloadBench.exe URL OUTPUT-FILE
// Prints "result=<code> seconds=<s> bytes=<n>".
#include <windows.h>

#include <cstdio>

#include "BenchSupport.h"
#include "CSimpleDownloader.h"
#include "ReleaseNotesSettings.h"

// Reads the clock just before and just after a single Download call, building the downloader
// included, and takes the byte count from the file on disk; the exit code is 0 for DOWNLOAD_OK, 1
// for another result and 2 for a wrong argument count.
int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: DownloadBench URL OUTPUT-FILE\n");
        return 2;
    }
    // Nothing here sets this event, so the run lasts until Download returns by itself.
    HANDLE quit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    double start = bench::Seconds();
    DWORD result = CSimpleDownloader(quit, ReleaseNotesSettings::kDefaultRetryWaitMs).Download(argv[1], argv[2]);
    double seconds = bench::Seconds() - start;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    unsigned long long bytes = 0;
    // bytes stays 0 when the output file cannot be queried.
    if (GetFileAttributesExW(argv[2], GetFileExInfoStandard, &data))
        bytes = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    std::printf("result=%lu seconds=%.6f bytes=%llu\n", result, seconds, bytes);
    CloseHandle(quit);
    return result == CSimpleDownloader::DOWNLOAD_OK ? 0 : 1;
}
