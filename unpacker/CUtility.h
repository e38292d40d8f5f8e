#pragma once
#include <windows.h>

#include <string>

#include "FileError.h"

// The package head's log (unpack.log in the Windows directory's Temp
// folder, UTF-16LE, CR LF, appended), the OS report and small system queries.
class CUtility {
public:
    static constexpr size_t kMaxMessage = 1022;

    static void Log(const wchar_t* format, ...);
    static void FileException(const FileError& error);
    static void OSInfo();

    static std::wstring GetLogPath();
    static std::wstring GetModulePath();
    static bool IsWow64();
    static bool IsBeforeVista();
    static bool FileExists(const std::wstring& path);

    struct OsVersion {
        DWORD major = 0, minor = 0, build = 0;
        std::wstring servicePack;
    };
    static OsVersion GetOsVersion();
    // The OS line's message, e.g. "[CUtility::OSInfo] OS 6.1(7601) Service Pack 1 x64:1".
    static std::wstring FormatOSInfo(const OsVersion& version, bool wow64);
};
