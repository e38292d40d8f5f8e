#include "VSUApiTable.h"

#include "ServiceLibrary.h"

bool VSUApiTable::Load(const std::wstring& path) {
    *this = VSUApiTable();
    ServiceLibrary library(path);
    VSUApiTable found;
    if (!library || !library.Find("PlatformRegster", found.PlatformRegster) ||
        !library.Find("PlatformUnregister", found.PlatformUnregister) ||
        !library.Find("GlobalGetSpeedLimit", found.GlobalGetSpeedLimit) ||
        !library.Find("PlatformGetSpeedLimit", found.PlatformGetSpeedLimit) ||
        !library.Find("PlatformSetSpeedLimit", found.PlatformSetSpeedLimit) ||
        !library.Find("ProductInstall", found.ProductInstall) ||
        !library.Find("PlatformEnableUpgrade", found.PlatformEnableUpgrade) ||
        !library.Find("ProductGetDownloadedPath", found.ProductGetDownloadedPath) ||
        !library.Find("ProductGetVersion", found.ProductGetVersion) ||
        !library.Find("ProductUnregister", found.ProductUnregister) ||
        !library.Find("ProductInstallNoWait", found.ProductInstallNoWait) ||
        !library.Find("ProductUninstallNoWait", found.ProductUninstallNoWait))
        return false;
    found.hModule = library.Release();
    *this = found;
    return true;
}
