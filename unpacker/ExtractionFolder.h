#pragma once
#include <windows.h>

#include <string>

// The extraction folder, "unpack\" in the user's temporary directory: made
// afresh on first use (whatever an earlier run left there goes first), and
// restricted to administrators when the head runs as one.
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
    // False when what sits at the folder's path is not a plain folder of
    // ours (a link that could not be removed, or no folder to be had there):
    // nothing may go into it.
    bool IsUsable() const { return m_bUsable; }

private:
    void Prepare();
    void RemoveLeftOver(const std::wstring& path);

    std::wstring m_strFolder;
    bool m_bUsable = true;
};
