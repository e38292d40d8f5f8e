/*
 * Loads the connection, query and download library in the same all-or-nothing way as VSUApiTable:
 * the table is either complete or empty.
 */
#include "VSUClientTable.h"

bool VSUClientTable::Load(const std::wstring& path, ServiceLibraryFailure* failure) {
    KeepLoaded();
    *this = VSUClientTable();
    // Freed again unless every name is found.
    ModuleHandle library = LoadServiceLibrary(path, failure);
    if (!library) return false;
    // Filled apart from *this, so a failure halfway leaves no mix of found and null entries.
    VSUClientTable found;
    const auto find = [&](const char* name, auto& entry) {
        return FindServiceEntry(library, path, name, entry, failure);
    };
    if (!find("VSUConnectServer", found.VSUConnectServer) || !find("VSUDisconnectServer", found.VSUDisconnectServer) ||
        !find("VSUQueryPlatform", found.VSUQueryPlatform) || !find("VSUDownloadProducts", found.VSUDownloadProducts) ||
        !find("VSUStopDownload", found.VSUStopDownload) || !find("VSUEnableUpgrade", found.VSUEnableUpgrade) ||
        !find("VSUIsUpgradeEnabled", found.VSUIsUpgradeEnabled) || !find("VSUStopQuery", found.VSUStopQuery))
        return false;
    // The module moves along with its entries, so they stay valid while the table owns it.
    found.hModule = std::move(library);
    *this = std::move(found);
    return true;
}
