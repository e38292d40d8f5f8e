#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "CAppBase.h"
#include "CNamedMutex.h"

// The package head: extract, run run.bat (or the named program), wait, clean up.
class CUnPackFileApp : public CAppBase {
public:
    explicit CUnPackFileApp(const CNamedMutex& guard);
    bool InitInstance() override;

    struct LaunchRequest {
        std::wstring file;
        std::wstring parameters;
        std::wstring directory;  // empty: inherit the current directory
        int show = SW_HIDE;
    };
    // The command interpreter for run.bat, by its full path in the system
    // folder (a search would look in the current folder first): a 32-bit
    // process on 64-bit Windows from version 6 on must name the 64-bit one
    // through sysnative.
    static std::wstring ChooseInterpreter(DWORD osMajor, bool wow64, const std::wstring& systemWindowsDir,
                                          const std::wstring& systemDir);
    static LaunchRequest BuildRequest(const std::vector<std::wstring>& arguments, const std::wstring& folder,
                                      const std::wstring& interpreter, const std::wstring& logPath);

    // How the wait for the started process ended.
    struct ProcessEnd {
        bool ended = false;      // seen to end; false: it could not be waited for
        bool codeKnown = false;  // `code` is its exit code
        DWORD code = 0;
    };
    // Waits for the process; a process that really ends with the "still
    // active" code is recognised by its handle being signalled. A handle whose
    // exit code cannot be read is still waited for; each failing call is
    // logged with its code.
    static ProcessEnd WaitForExit(HANDLE process, DWORD pollMilliseconds);

    // Libraries loaded from now on come from the system folder only, never
    // from the program's own folder: a package runs from wherever it was
    // downloaded, next to whatever else was downloaded there. The program's
    // very first act; a failure is logged once the log has its first line.
    static void LimitLibrarySearch();

private:
    static inline DWORD s_libraryLimitError = ERROR_SUCCESS;
    const CNamedMutex& m_guard;
};
