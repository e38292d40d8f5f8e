// Stands in for the outside installer that the updater starts: records how
// it was started in Elevator.record.txt beside its own exe, then ends.
// With Elevator.run.txt beside it, it then carries out the installation as
// the real one would: runs the program named on that file's first line
// (environment variables expanded; a second line holds its parameters),
// waits for it and appends "run=" and "exit=" lines to the record.
#include <windows.h>

#include <shellapi.h>

#include <filesystem>
#include <fstream>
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

bool Append(const std::wstring& path, const std::string& text) {
    WinHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return file && WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

// The package asks for administrator rights: the shell's open starts it
// elevated where CreateProcess would refuse.
std::string RunInstallation(const std::wstring& runFile) {
    std::ifstream in(std::filesystem::path(runFile), std::ios::binary);
    std::string program, parameters;
    std::getline(in, program);
    std::getline(in, parameters);
    for (std::string* line : {&program, &parameters})
        if (!line->empty() && line->back() == '\r') line->pop_back();
    const std::wstring file = widetext::Expanded(widetext::Utf16(program));
    const std::wstring arguments = widetext::Expanded(widetext::Utf16(parameters));
    std::string record = "run=";
    record += Utf8(file);
    if (!arguments.empty()) {
        record += ' ';
        record += Utf8(arguments);
    }
    record += '\n';
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof execute;
    execute.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    execute.lpVerb = L"open";
    execute.lpFile = file.c_str();
    execute.lpParameters = arguments.empty() ? nullptr : arguments.c_str();
    execute.nShow = SW_HIDE;
    if (!ShellExecuteExW(&execute) || !execute.hProcess) {
        record += "error=";
        record += std::to_string(GetLastError());
        record += '\n';
        return record;
    }
    WinHandle process(execute.hProcess);
    WaitForSingleObject(process.Get(), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.Get(), &code);
    record += "exit=";
    record += std::to_string(code);
    record += '\n';
    return record;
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

    std::wstring folder = OwnPath();
    folder.resize(folder.find_last_of(L'\\') + 1);
    const std::wstring path = folder + L"Elevator.record.txt";
    DeleteFileW(path.c_str());
    if (!Append(path, record)) return 1;
    const std::wstring runFile = folder + L"Elevator.run.txt";
    if (GetFileAttributesW(runFile.c_str()) == INVALID_FILE_ATTRIBUTES) return 0;
    return Append(path, RunInstallation(runFile)) ? 0 : 1;
}
