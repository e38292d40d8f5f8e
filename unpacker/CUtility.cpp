#include "CUtility.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <mutex>

#include "PlainFile.h"
#include "WinHandle.h"

namespace {
std::wstring Format(const wchar_t* format, va_list args) {
    // The C runtime's own wide printf: "%s" takes a wide string there.
    wchar_t buffer[CUtility::kMaxMessage + 1];
    int n = _vsnwprintf(buffer, CUtility::kMaxMessage, format, args);
    if (n < 0 || static_cast<size_t>(n) >= CUtility::kMaxMessage) n = static_cast<int>(CUtility::kMaxMessage);
    buffer[n] = L'\0';
    return buffer;
}

// Room for a whole line: the message is cut on its own, the rest never is.
std::wstring LineText(const wchar_t* format, ...) {
    wchar_t buffer[CUtility::kMaxMessage + 256];
    va_list args;
    va_start(args, format);
    int n = _vsnwprintf(buffer, std::size(buffer) - 1, format, args);
    va_end(args);
    if (n < 0) n = static_cast<int>(std::size(buffer) - 1);
    buffer[n] = L'\0';
    return buffer;
}

// GetProcAddress hands out a generic pointer; go through void* to the real type.
template <typename Fn>
Fn ProcAddress(const wchar_t* module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(module), name)));
}

// One line at a time from this process: two handles appending at the same
// moment can land on the same end of the file (so under Wine), and one line
// would overwrite the other.
std::mutex& LineWriters() {
    static std::mutex writers;
    return writers;
}

// True when a link stood in the log's place and was replaced.
bool Append(const std::wstring& path, const std::wstring& line) {
    std::lock_guard<std::mutex> lock(LineWriters());
    // A reader that shares no writing (an editor, say) is waited out for a
    // while before the line is given up (BusyFile.h). A link in the log's
    // place is replaced by a log of our own (PlainFile.h).
    bool replaced = false;
    WinHandle file = PlainFile::Open(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, &replaced);
    if (!file) return false;
    const std::wstring text = line + L"\r\n";
    DWORD written = 0;
    WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written, nullptr);
    return replaced;
}
}  // namespace

void CUtility::Log(const wchar_t* format, ...) {
    // The caller's code before anything else runs (the formatting and the
    // time functions may set codes of their own); it is also given back, so
    // that writing the line does not change what the caller's next line reports.
    const DWORD callerError = GetLastError();
    va_list args;
    va_start(args, format);
    const std::wstring message = Format(format, args);
    va_end(args);

    wchar_t stamp[32] = L"";
    const std::time_t now = std::time(nullptr);
    if (const std::tm* local = std::localtime(&now)) std::wcsftime(stamp, 32, L"%Y-%m-%d %H:%M:%S", local);

    const std::wstring line = LineText(L"[%d]%s  %s  Err:%d", static_cast<int>(GetCurrentProcessId()), stamp,
                                       message.c_str(), static_cast<int>(callerError));
    OutputDebugStringW(line.c_str());
    const std::wstring path = GetLogPath();
    if (Append(path, line))
        Log(L"[%s] %s was a link to another file: replaced by a new log", L"CUtility::Log", path.c_str());
    SetLastError(callerError);
}

void CUtility::FileException(const FileError& error) {
    const std::wstring description = error.Description().substr(0, 1023);
    if (!description.empty()) Log(L"[%s] %s", L"CUtility::FileException", description.c_str());
}

CUtility::OsVersion CUtility::GetOsVersion() {
    // The real version: the compatibility shims of GetVersionEx would report 6.2 on later systems.
    OsVersion result;
    RTL_OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof info;
    using RtlGetVersionFn = LONG(WINAPI*)(RTL_OSVERSIONINFOEXW*);
    auto rtlGetVersion = ProcAddress<RtlGetVersionFn>(L"ntdll", "RtlGetVersion");
    if (rtlGetVersion && rtlGetVersion(&info) == 0) {
        result.major = info.dwMajorVersion;
        result.minor = info.dwMinorVersion;
        result.build = info.dwBuildNumber;
        result.servicePack.assign(info.szCSDVersion, wcsnlen(info.szCSDVersion, 127));
    }
    return result;
}

std::wstring CUtility::FormatOSInfo(const OsVersion& v, bool wow64) {
    return LineText(L"[%s] OS %u.%u(%u) %s x64:%d", L"CUtility::OSInfo", static_cast<unsigned>(v.major),
                    static_cast<unsigned>(v.minor), static_cast<unsigned>(v.build), v.servicePack.c_str(),
                    wow64 ? 1 : 0);
}

void CUtility::OSInfo() { Log(L"%s", FormatOSInfo(GetOsVersion(), IsWow64()).c_str()); }

std::wstring CUtility::GetLogPath() {
    // The machine's own Windows folder: on a terminal server a program that
    // is not terminal-server aware would be given a private one per user.
    wchar_t windows[MAX_PATH] = L"";
    UINT n = GetSystemWindowsDirectoryW(windows, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) windows[0] = L'\0';
    return std::wstring(windows) + L"\\Temp\\unpack.log";
}

std::wstring CUtility::GetModulePath() {
    wchar_t path[MAX_PATH + 1] = L"";
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) return {};
    return path;
}

bool CUtility::IsWow64() {
    using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
    auto isWow64Process = ProcAddress<IsWow64ProcessFn>(L"kernel32", "IsWow64Process");
    BOOL wow64 = FALSE;
    if (!isWow64Process || !isWow64Process(GetCurrentProcess(), &wow64)) return false;
    return wow64 != FALSE;
}

bool CUtility::IsBeforeVista() { return GetOsVersion().major < 6; }

bool CUtility::FileExists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}
