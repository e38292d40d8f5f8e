/*
 * Loads the platform settings library and fills the table with its entry points, all or none: Load
 * empties the table, collects the entries in a local one, and moves that into place at the end.
 */
#include "VSUApiTable.h"

bool VSUApiTable::Load(const std::wstring& path, ServiceLibraryFailure* failure) {
    // Detached first, so that emptying the table does not free a library whose entry points may
    // still be in use.
    KeepLoaded();
    *this = VSUApiTable();
    // Freed again unless every name is found.
    ModuleHandle library = LoadServiceLibrary(path, failure);
    if (!library) return false;
    VSUApiTable found;
    const auto find = [&](const char* name, auto& entry) {
        return FindServiceEntry(library, path, name, entry, failure);
    };
    // The chain stops at the first missing name, so no later lookup runs after the failed one.
    if (!find("PlatformRegster", found.PlatformRegster) || !find("PlatformUnregister", found.PlatformUnregister) ||
        !find("GlobalGetSpeedLimit", found.GlobalGetSpeedLimit) ||
        !find("PlatformGetSpeedLimit", found.PlatformGetSpeedLimit) ||
        !find("PlatformSetSpeedLimit", found.PlatformSetSpeedLimit) || !find("ProductInstall", found.ProductInstall) ||
        !find("PlatformEnableUpgrade", found.PlatformEnableUpgrade) ||
        !find("ProductGetDownloadedPath", found.ProductGetDownloadedPath) ||
        !find("ProductGetVersion", found.ProductGetVersion) || !find("ProductUnregister", found.ProductUnregister) ||
        !find("ProductInstallNoWait", found.ProductInstallNoWait) ||
        !find("ProductUninstallNoWait", found.ProductUninstallNoWait))
        return false;
    found.hModule = std::move(library);
    *this = std::move(found);
    return true;
}
