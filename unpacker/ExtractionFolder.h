#pragma once
#include <windows.h>

#include <string>

#include "WinHandle.h"

// The extraction folder: "unpack\" in the user's temporary directory, made
// afresh by this run. The package runs from it, so it must hold exactly what
// was extracted: a left-over that cannot be removed completely (a file held
// open, a subfolder, a link that stays) is never reused; a folder of a unique
// name beside it is made instead. Only administrators and SYSTEM may write
// into it when the head runs as an administrator, and it is held open without
// delete sharing while in use, so nobody can swap it for another folder.
// It is not deleted when this object goes: after a launch that failed, the
// extracted files stay until the next run, which removes the left-over folder.
class ExtractionFolder {
public:
    ExtractionFolder() = default;
    ExtractionFolder(const ExtractionFolder&) = delete;
    ExtractionFolder& operator=(const ExtractionFolder&) = delete;

    // The folder's path with a trailing backslash; prepares it on first use.
    const std::wstring& Path();
    // Deletes its files and then the folder, as far as the system allows;
    // links are removed, never followed.
    void Delete();
    // False when no folder of our own could be made (the temporary folder is
    // missing, say): nothing may go into it.
    bool IsUsable() const { return m_bUsable; }

private:
    void Prepare(const std::wstring& temp);
    bool CreateOwn(const std::wstring& path);
    static void RemoveLeftOver(const std::wstring& path);

    std::wstring m_strFolder;
    WinHandle m_pin;  // the folder, held while in use
    bool m_bUsable = true;
};
