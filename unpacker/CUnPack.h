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

    // True when a packed file could not be written and something of that
    // name from an earlier run (held open by another program, say) is still
    // in the folder: what runs there would take it for this package's.
    bool IsLeftOverInPlace() const { return m_bLeftOverInPlace; }

    // The package to read; the program's own file unless a test says otherwise.
    void SetPackagePath(const std::wstring& path) { m_strPackagePath = path; }

private:
    static DWORD WINAPI ThreadProc(LPVOID self);
    std::wstring PackagePath() const;
    void PrepareFolder();
    void RemoveLeftOver(const std::wstring& path);
    void NoteLeftOver(const std::wstring& path);

    WinHandle m_hThread;
    std::wstring m_strFolder;
    std::wstring m_strPackagePath;
    bool m_bFolderUsable = true;
    bool m_bLeftOverInPlace = false;
};
