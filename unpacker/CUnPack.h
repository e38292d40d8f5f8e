#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "ExtractionFolder.h"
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

    bool IsFolderUsable() const { return m_folder.IsUsable(); }

    // The package to read; the program's own file unless a test says otherwise.
    void SetPackagePath(const std::wstring& path) { m_strPackagePath = path; }

private:
    static DWORD WINAPI ThreadProc(LPVOID self);
    std::wstring PackagePath() const;

    WinHandle m_hThread;
    ExtractionFolder m_folder;
    std::wstring m_strPackagePath;
};
