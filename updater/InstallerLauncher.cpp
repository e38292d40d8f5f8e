/*
 * Starts Elevator.exe from the updater's own folder, with the service's platform and product names
 * as its arguments, and reports only whether the process was created.
 */
#include "InstallerLauncher.h"

#include <windows.h>

#include "ExecutableFolder.h"
#include "FailureLog.h"
#include "WinHandle.h"

bool InstallerLauncher::LaunchElevator(const ServiceNames& names) {
    std::wstring folder = GetExecutableFolder();
    std::wstring commandLine = L"Elevator.exe ";
    commandLine += names.platform;
    commandLine += L" ";
    commandLine += names.product;
    OutputDebugStringW(commandLine.c_str());

    // Given with its folder, so that no search path decides which Elevator.exe runs.
    std::wstring program = folder + L"\\Elevator.exe";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets the string's own writable buffer.
    if (!Succeeded(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                  CREATE_DEFAULT_ERROR_MODE, nullptr, folder.c_str(), &startup, &process),
                   L"CreateProcessW of Elevator.exe"))
        return false;
    // Nothing waits for the installer.
    WinHandle thread(process.hThread), installer(process.hProcess);
    return true;
}
