#pragma once
#include <windows.h>

#include <string>

#include "ServiceLibrary.h"
#include "VSUTypes.h"
#include "WinHandle.h"

// VSUAPI.dll (platform settings): its module and entry points in lookup order.
struct VSUApiTable {
    // The library, while the table owns it: a table made for one call frees
    // it when it goes; the session's binding keeps its libraries loaded for
    // good (KeepLoaded).
    ModuleHandle hModule;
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
    // missing (freed, table empty), and *failure says which step failed. A
    // library the table held before stays loaded.
    bool Load(const std::wstring& path, ServiceLibraryFailure* failure = nullptr);
    // The library stays loaded for the rest of the process, whatever becomes of the table.
    void KeepLoaded() { static_cast<void>(hModule.Detach()); }
};
