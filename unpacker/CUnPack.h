#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "WinHandle.h"

// Extracts the records appended to the program's own file into the
// extraction folder ("unpack\" in the user's temporary directory).
class CUnPack {
public:
    CUnPack() = default;
    CUnPack(const CUnPack&) = delete;
    CUnPack& operator=(const CUnPack&) = delete;

    // False when the worker could not be started: then nothing is extracted.
    bool Run();
    uint64_t FindHeader();
    void UnPackFiles();
    std::wstring GetFolder();
    void DeleteFolder();

    // False when what sits at the folder's path is not a plain folder of
    // ours (a link that could not be removed): nothing may go into it.
    bool IsFolderUsable() const { return m_bFolderUsable; }

    // The package to read; the program's own file unless a test says otherwise.
    void SetPackagePath(const std::wstring& path) { m_strPackagePath = path; }

private:
    static DWORD WINAPI ThreadProc(LPVOID self);
    std::wstring PackagePath() const;
    void PrepareFolder();
    void RemoveLeftOver(const std::wstring& path);

    WinHandle m_hThread;
    std::wstring m_strFolder;
    std::wstring m_strPackagePath;
    bool m_bFolderUsable = true;
};
