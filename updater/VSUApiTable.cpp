#include "VSUApiTable.h"

#include "ServiceLibrary.h"

bool VSUApiTable::Load(const std::wstring& path) {
    *this = VSUApiTable();
    // Freed again unless every name is found.
    ModuleHandle library(LoadLibraryW(path.c_str()));
    VSUApiTable found;
    if (!library || !FindServiceEntry(library, "PlatformRegster", found.PlatformRegster) ||
        !FindServiceEntry(library, "PlatformUnregister", found.PlatformUnregister) ||
        !FindServiceEntry(library, "GlobalGetSpeedLimit", found.GlobalGetSpeedLimit) ||
        !FindServiceEntry(library, "PlatformGetSpeedLimit", found.PlatformGetSpeedLimit) ||
        !FindServiceEntry(library, "PlatformSetSpeedLimit", found.PlatformSetSpeedLimit) ||
        !FindServiceEntry(library, "ProductInstall", found.ProductInstall) ||
        !FindServiceEntry(library, "PlatformEnableUpgrade", found.PlatformEnableUpgrade) ||
        !FindServiceEntry(library, "ProductGetDownloadedPath", found.ProductGetDownloadedPath) ||
        !FindServiceEntry(library, "ProductGetVersion", found.ProductGetVersion) ||
        !FindServiceEntry(library, "ProductUnregister", found.ProductUnregister) ||
        !FindServiceEntry(library, "ProductInstallNoWait", found.ProductInstallNoWait) ||
        !FindServiceEntry(library, "ProductUninstallNoWait", found.ProductUninstallNoWait))
        return false;
    found.hModule = library.Detach();
    *this = found;
    return true;
}
