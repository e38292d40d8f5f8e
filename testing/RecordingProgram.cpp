// Stands in for a program that a package runs: records how it was started,
// optionally waits until a file appears, and ends with the code it was given.
//   RecordingProgram.exe RECORD-FILE EXIT-CODE [WAIT-FOR-FILE or -] [more words...]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "WideText.h"

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 100;
    wchar_t cwd[MAX_PATH] = L"";
    GetCurrentDirectoryW(MAX_PATH, cwd);
    if (FILE* f = _wfopen(argv[1], L"wb")) {
        std::fprintf(f, "cmdline=%s\ncwd=%s\n", widetext::Utf8(GetCommandLineW()).c_str(), widetext::Utf8(cwd).c_str());
        std::fclose(f);
    }
    if (argc > 3 && argv[3][0] != L'-') {
        for (int i = 0; i < 3000 && GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(20);
    }
    return static_cast<int>(std::wcstoul(argv[2], nullptr, 10));
}
