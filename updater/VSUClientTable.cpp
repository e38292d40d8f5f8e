#include "VSUClientTable.h"

#include "ServiceLibrary.h"

bool VSUClientTable::Load(const std::wstring& path) {
    *this = VSUClientTable();
    // Freed again unless every name is found.
    ModuleHandle library(LoadLibraryW(path.c_str()));
    VSUClientTable found;
    if (!library || !FindServiceEntry(library, "VSUConnectServer", found.VSUConnectServer) ||
        !FindServiceEntry(library, "VSUDisconnectServer", found.VSUDisconnectServer) ||
        !FindServiceEntry(library, "VSUQueryPlatform", found.VSUQueryPlatform) ||
        !FindServiceEntry(library, "VSUDownloadProducts", found.VSUDownloadProducts) ||
        !FindServiceEntry(library, "VSUStopDownload", found.VSUStopDownload) ||
        !FindServiceEntry(library, "VSUEnableUpgrade", found.VSUEnableUpgrade) ||
        !FindServiceEntry(library, "VSUIsUpgradeEnabled", found.VSUIsUpgradeEnabled) ||
        !FindServiceEntry(library, "VSUStopQuery", found.VSUStopQuery))
        return false;
    found.hModule = library.Detach();
    *this = found;
    return true;
}
