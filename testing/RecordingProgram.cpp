// Stands in for a program that a package runs: records how it was started,
// optionally waits until a file appears, and ends with the code it was given.
//   RecordingProgram.exe RECORD-FILE EXIT-CODE [WAIT-FOR-FILE or -] [more words...]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
std::string Utf8(const wchar_t* text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 100;
    wchar_t cwd[MAX_PATH] = L"";
    GetCurrentDirectoryW(MAX_PATH, cwd);
    if (FILE* f = _wfopen(argv[1], L"wb")) {
        std::fprintf(f, "cmdline=%s\ncwd=%s\n", Utf8(GetCommandLineW()).c_str(), Utf8(cwd).c_str());
        std::fclose(f);
    }
    if (argc > 3 && argv[3][0] != L'-') {
        for (int i = 0; i < 3000 && GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(20);
    }
    return static_cast<int>(std::wcstoul(argv[2], nullptr, 10));
}
