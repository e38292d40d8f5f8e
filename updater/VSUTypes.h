/*
 * Declares the function pointer types through which the updater calls the service's two libraries
 * and is called back by them. The tables VSUApiTable and VSUClientTable hold pointers of these
 * types, and Load fills them by export name. A name carries no signature, so a wrong parameter or
 * calling convention here shows up only when the call is made.
 */
#pragma once
#include <cstdint>

// Entry points of the updater service's client libraries (VSUAPI.dll and
// VSUClient.dll) and the callbacks they call. Everything uses the C calling
// convention; texts are null-terminated UTF-16; nonzero int means yes.
#ifndef VSU_CALL  // (the tests build one double with the wrong convention, to show they notice)
#define VSU_CALL __cdecl
#endif

extern "C" {
// Callbacks: context first; texts may be null.
typedef void(VSU_CALL* VSUQueryBeginFn)(void* context);
// The query handlers read kind as 1 for a new product, 2 for a new version and 3 for an obsolete
// one; size is logged as bytes. The 64-bit size takes two stack slots in a 32-bit process, so
// narrowing it would shift version and title.
typedef void(VSU_CALL* VSUQueryProductFn)(void* context, const wchar_t* platform, const wchar_t* product, uint32_t kind,
                                          uint64_t size, const wchar_t* version, const wchar_t* title);
typedef void(VSU_CALL* VSUQueryEndFn)(void* context);
// Shared by the query and the download, each of which passes its own context for it.
typedef void(VSU_CALL* VSUErrorHandlerFn)(void* context, const wchar_t* platform, const wchar_t* product,
                                          uint32_t errorCode);
typedef void(VSU_CALL* VSUDownloadBeginFn)(void* context);
typedef void(VSU_CALL* VSUProductBeginFn)(void* context, const wchar_t* platform, const wchar_t* product, uint64_t size,
                                          const wchar_t* text1, const wchar_t* text2, uint32_t value,
                                          const wchar_t* text3);
// done is 64 bits wide like the sizes in the begin and end reports, so it can go past 4 GB.
typedef void(VSU_CALL* VSUProductProgressFn)(void* context, const wchar_t* platform, const wchar_t* product,
                                             uint64_t done);
typedef void(VSU_CALL* VSUProductEndFn)(void* context, const wchar_t* platform, const wchar_t* product, uint64_t size);
typedef void(VSU_CALL* VSUDownloadEndFn)(void* context);

// VSUAPI.dll, in lookup order.
typedef int(VSU_CALL* PlatformRegsterFn)(const wchar_t* platform, const wchar_t* packagesGzUrl,
                                         const wchar_t* packageInfoUrl);
typedef int(VSU_CALL* PlatformUnregisterFn)(const wchar_t* platform);
typedef int(VSU_CALL* GlobalGetSpeedLimitFn)();
typedef int(VSU_CALL* PlatformGetSpeedLimitFn)(const wchar_t* platform);
typedef int(VSU_CALL* PlatformSetSpeedLimitFn)(const wchar_t* platform, int limit);
typedef int(VSU_CALL* ProductInstallFn)(const wchar_t* platform, const wchar_t* product);
typedef int(VSU_CALL* PlatformEnableUpgradeFn)(const wchar_t* platform, int enable);
// The caller provides the buffer and passes its length in characters, not bytes.
typedef int(VSU_CALL* ProductGetDownloadedPathFn)(const wchar_t* platform, const wchar_t* product, wchar_t* path,
                                                  int pathChars);
// Same buffer convention as ProductGetDownloadedPathFn.
typedef int(VSU_CALL* ProductGetVersionFn)(const wchar_t* platform, const wchar_t* product, wchar_t* version,
                                           int versionChars);
typedef int(VSU_CALL* ProductUnregisterFn)(const wchar_t* platform, const wchar_t* product);
typedef int(VSU_CALL* ProductInstallNoWaitFn)(const wchar_t* platform, const wchar_t* product);
typedef int(VSU_CALL* ProductUninstallNoWaitFn)(const wchar_t* platform, const wchar_t* product);

// VSUClient.dll, in lookup order.
typedef int(VSU_CALL* VSUConnectServerFn)();
typedef int(VSU_CALL* VSUDisconnectServerFn)();
// Each callback is followed by its own context, so one call can give them different ones: the
// version query passes null for the begin and product reports and its event for the end and the
// errors.
typedef int(VSU_CALL* VSUQueryPlatformFn)(const wchar_t* platform, const wchar_t* reserved, VSUQueryBeginFn queryBegin,
                                          void* queryBeginContext, VSUQueryProductFn queryProduct,
                                          void* queryProductContext, VSUQueryEndFn queryEnd, void* queryEndContext,
                                          VSUErrorHandlerFn errorHandler, void* errorContext);
// Five reports and the error handler, again each paired with its context; swapping two contexts
// would still compile, since all are void*.
typedef int(VSU_CALL* VSUDownloadProductsFn)(const wchar_t* platform, const wchar_t* product,
                                             VSUDownloadBeginFn downloadBegin, void* downloadBeginContext,
                                             VSUProductBeginFn productBegin, void* productBeginContext,
                                             VSUProductProgressFn productProgress, void* productProgressContext,
                                             VSUProductEndFn productEnd, void* productEndContext,
                                             VSUDownloadEndFn downloadEnd, void* downloadEndContext,
                                             VSUErrorHandlerFn errorHandler, void* errorContext);
typedef int(VSU_CALL* VSUStopDownloadFn)(const wchar_t* platform);
typedef int(VSU_CALL* VSUEnableUpgradeFn)(int enable);
typedef int(VSU_CALL* VSUIsUpgradeEnabledFn)();
// Takes the platform the query was started with; the version query passes the same name to both
// calls.
typedef int(VSU_CALL* VSUStopQueryFn)(const wchar_t* platform);
}
