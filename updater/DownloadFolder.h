#pragma once
#include <windows.h>

#include <string>

// The service's download folder of a platform, emptied so that every
// download starts from nothing (the service makes it again).
class DownloadFolder {
public:
    static std::wstring PathOf(const std::wstring& platform);
    // Deletes the folder with everything in it, as far as it can; a missing
    // folder is only logged.
    static void Clean(const std::wstring& platform);
    static void DeleteFolderTree(const std::wstring& folder);
    // Removes a directory link itself, never what it points to.
    static void RemoveLink(const std::wstring& link);
    // What the folder deletion does with one entry of a folder.
    enum class TreeEntry { Skip, File, Folder, Link };
    static TreeEntry ClassifyEntry(DWORD attributes, const wchar_t* name);
};
