// Starts a command, waits for it and prints the memory figures of that
// process (not of its children):
//   PeakMemory.exe PROGRAM [ARGUMENTS...]
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {
// Quoted the way CommandLineToArgvW reads it back.
std::wstring Quote(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
    std::wstring out = L"\"";
    size_t slashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}

bool Query(HANDLE process, PROCESS_MEMORY_COUNTERS& counters) {
    counters = {};
    counters.cb = sizeof counters;
    return GetProcessMemoryInfo(process, &counters, sizeof counters) != FALSE;
}

double Mb(SIZE_T bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }
}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: PeakMemory.exe PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    std::wstring commandLine;
    for (int i = 1; i < argc; ++i) commandLine += (i > 1 ? L" " : L"") + Quote(argv[i]);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        std::fprintf(stderr, "PeakMemory: cannot start the command: error %lu\n", GetLastError());
        return 1;
    }
    CloseHandle(pi.hThread);

    // Sampled as well: a system may no longer report on a process that has ended.
    SIZE_T sampledWorkingSet = 0, sampledPagefile = 0;
    PROCESS_MEMORY_COUNTERS counters;
    while (WaitForSingleObject(pi.hProcess, 5) == WAIT_TIMEOUT) {
        if (!Query(pi.hProcess, counters)) continue;
        sampledWorkingSet = std::max({sampledWorkingSet, counters.PeakWorkingSetSize, counters.WorkingSetSize});
        sampledPagefile = std::max({sampledPagefile, counters.PeakPagefileUsage, counters.PagefileUsage});
    }
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    // Wine answers for an ended process from the Linux process, which may be gone by then: all zeros.
    const bool answered = Query(pi.hProcess, counters);
    const DWORD queryError = answered ? 0 : GetLastError();
    const bool afterExit = answered && counters.PeakWorkingSetSize > 0;
    CloseHandle(pi.hProcess);

    if (afterExit)
        std::printf("exit_code=%lu after_exit=1 peak_working_set_mb=%.1f peak_pagefile_mb=%.1f", code,
                    Mb(counters.PeakWorkingSetSize), Mb(counters.PeakPagefileUsage));
    else
        std::printf("exit_code=%lu after_exit=0 query_error=%lu", code, queryError);
    std::printf(" sampled_working_set_mb=%.1f sampled_pagefile_mb=%.1f\n", Mb(sampledWorkingSet), Mb(sampledPagefile));
    return 0;
}
