#pragma once
#include <windows.h>

#include <string>

#include "VSUTypes.h"

// VSUAPI.dll (platform settings): its module and entry points in lookup order.
struct VSUApiTable {
    HMODULE hModule = nullptr;
    PlatformRegsterFn PlatformRegster = nullptr;
    PlatformUnregisterFn PlatformUnregister = nullptr;
    GlobalGetSpeedLimitFn GlobalGetSpeedLimit = nullptr;
    PlatformGetSpeedLimitFn PlatformGetSpeedLimit = nullptr;
    PlatformSetSpeedLimitFn PlatformSetSpeedLimit = nullptr;
    ProductInstallFn ProductInstall = nullptr;
    PlatformEnableUpgradeFn PlatformEnableUpgrade = nullptr;
    ProductGetDownloadedPathFn ProductGetDownloadedPath = nullptr;
    ProductGetVersionFn ProductGetVersion = nullptr;
    ProductUnregisterFn ProductUnregister = nullptr;
    ProductInstallNoWaitFn ProductInstallNoWait = nullptr;
    ProductUninstallNoWaitFn ProductUninstallNoWait = nullptr;

    // Loads the library by full path; one missing name makes it count as
    // missing (freed, table empty). A loaded library is never freed.
    bool Load(const std::wstring& path);
};
