#include "VSUClientTable.h"

#include "ServiceLibrary.h"

bool VSUClientTable::Load(const std::wstring& path) {
    *this = VSUClientTable();
    ServiceLibrary library(path);
    VSUClientTable found;
    if (!library || !library.Find("VSUConnectServer", found.VSUConnectServer) ||
        !library.Find("VSUDisconnectServer", found.VSUDisconnectServer) ||
        !library.Find("VSUQueryPlatform", found.VSUQueryPlatform) ||
        !library.Find("VSUDownloadProducts", found.VSUDownloadProducts) ||
        !library.Find("VSUStopDownload", found.VSUStopDownload) ||
        !library.Find("VSUEnableUpgrade", found.VSUEnableUpgrade) ||
        !library.Find("VSUIsUpgradeEnabled", found.VSUIsUpgradeEnabled) ||
        !library.Find("VSUStopQuery", found.VSUStopQuery))
        return false;
    found.hModule = library.Release();
    *this = found;
    return true;
}
