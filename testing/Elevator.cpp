// Stands in for the outside installer that the updater starts: records how
// it was started in Elevator.record.txt beside its own exe, then ends.
#include <windows.h>

#include <string>

#include "WideText.h"
#include "WinHandle.h"

namespace {
using widetext::Utf8;

std::wstring OwnPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n < path.size()) return path.substr(0, n);
        path.resize(path.size() * 2);
    }
}

std::wstring CurrentDirectory() {
    std::wstring cwd(GetCurrentDirectoryW(0, nullptr), L'\0');
    cwd.resize(GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data()));
    return cwd;
}
}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    const int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : -1;

    std::string record = "cmdline=";
    record += Utf8(GetCommandLineW());
    record += "\ncwd=";
    record += Utf8(CurrentDirectory());
    record += "\nshow=";
    record += std::to_string(show);
    record += '\n';

    std::wstring path = OwnPath();
    path.resize(path.find_last_of(L'\\') + 1);
    path += L"Elevator.record.txt";
    WinHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    const bool stored = file &&
                        WriteFile(file.Get(), record.data(), static_cast<DWORD>(record.size()), &written, nullptr) &&
                        written == record.size();
    return stored ? 0 : 1;
}
