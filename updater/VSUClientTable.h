#pragma once
#include <windows.h>

#include <string>

#include "ServiceLibrary.h"
#include "VSUTypes.h"
#include "WinHandle.h"

// VSUClient.dll (connection, query, download): its module and entry points in lookup order.
struct VSUClientTable {
    // As VSUApiTable's.
    ModuleHandle hModule;
    VSUConnectServerFn VSUConnectServer = nullptr;
    VSUDisconnectServerFn VSUDisconnectServer = nullptr;
    VSUQueryPlatformFn VSUQueryPlatform = nullptr;
    VSUDownloadProductsFn VSUDownloadProducts = nullptr;
    VSUStopDownloadFn VSUStopDownload = nullptr;
    VSUEnableUpgradeFn VSUEnableUpgrade = nullptr;
    VSUIsUpgradeEnabledFn VSUIsUpgradeEnabled = nullptr;
    VSUStopQueryFn VSUStopQuery = nullptr;

    // As VSUApiTable's.
    bool Load(const std::wstring& path, ServiceLibraryFailure* failure = nullptr);
    void KeepLoaded() { static_cast<void>(hModule.Detach()); }
};
