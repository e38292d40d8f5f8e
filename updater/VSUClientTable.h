#pragma once
#include <windows.h>

#include <string>

#include "VSUTypes.h"

// VSUClient.dll (connection, query, download): its module and entry points in lookup order.
struct VSUClientTable {
    HMODULE hModule = nullptr;
    VSUConnectServerFn VSUConnectServer = nullptr;
    VSUDisconnectServerFn VSUDisconnectServer = nullptr;
    VSUQueryPlatformFn VSUQueryPlatform = nullptr;
    VSUDownloadProductsFn VSUDownloadProducts = nullptr;
    VSUStopDownloadFn VSUStopDownload = nullptr;
    VSUEnableUpgradeFn VSUEnableUpgrade = nullptr;
    VSUIsUpgradeEnabledFn VSUIsUpgradeEnabled = nullptr;
    VSUStopQueryFn VSUStopQuery = nullptr;

    // As VSUApiTable::Load.
    bool Load(const std::wstring& path);
};
