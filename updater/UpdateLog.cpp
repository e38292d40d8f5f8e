#include "UpdateLog.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "BusyFile.h"
#include "ExecutableFolder.h"
#include "WinHandle.h"

namespace {
// Entries are opened without sharing; without this, two threads logging at
// the same moment would lose one of the entries.
std::mutex& LogWriters() {
    static std::mutex writers;
    return writers;
}
}  // namespace

std::wstring GetLogPath() {
    std::wstring folder = GetExecutableFolder();
    return folder.empty() ? folder : folder + L"\\Update.log";
}

std::wstring FormatLogTime(int64_t secondsSince1970) {
    __time64_t t = secondsSince1970;
    tm local{};
    if (_localtime64_s(&local, &t) != 0) return {};
    wchar_t text[64] = L"";
    size_t n = wcsftime(text, 64, L"%Y-%m-%d %H:%M:%S", &local);
    return std::wstring(text, n);
}

void AppendLogLine(const std::wstring& entry) {
    std::wstring path = GetLogPath();
    if (path.empty()) return;
    std::wstring line = entry + L"\r\n";
    std::lock_guard<std::mutex> lock(LogWriters());
    // Held without sharing while the entry is written; someone reading the
    // log at that moment is waited out, not lost to (BusyFile.h).
    WinHandle file = OpenFileWhenFree(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0);
    if (!file) return;
    if (SetFilePointer(file.Get(), 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR)
        return;
    DWORD written = 0;
    WriteFile(file.Get(), line.data(), static_cast<DWORD>(line.size() * sizeof(wchar_t)), &written, nullptr);
}

void WriteLog(const wchar_t* format, ...) {
    // The caller's code before anything else runs: the formatting and the
    // time functions may set codes of their own.
    const DWORD error = GetLastError();
    wchar_t message[1024];
    va_list args;
    va_start(args, format);
    // MS semantics: %s takes a wide string here.
    int n = _vsnwprintf(message, kMaxLogMessage, format, args);
    va_end(args);
    message[(n < 0 || static_cast<size_t>(n) > kMaxLogMessage) ? kMaxLogMessage : static_cast<size_t>(n)] = L'\0';

    std::wstring stamp = FormatLogTime(_time64(nullptr));

    std::wstring entry(64 + stamp.size() + wcslen(message), L'\0');
    int length =
        _snwprintf(entry.data(), entry.size(), L"[%d:%d]%s  %s  Err:%d\n", static_cast<int>(GetCurrentProcessId()),
                   static_cast<int>(GetCurrentThreadId()), stamp.c_str(), message, static_cast<int>(error));
    entry.resize(length < 0 ? 0 : static_cast<size_t>(length));
    AppendLogLine(entry);
    // Writing the log must not change what the caller sees (opening an
    // existing file alone sets ERROR_ALREADY_EXISTS).
    SetLastError(error);
}
