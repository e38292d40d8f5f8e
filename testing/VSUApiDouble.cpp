// VSUAPI.dll of the updater service, as a double: every call is journalled
// and answered from scenario.txt beside the DLL (see ServiceScript.h).
#include <windows.h>

#include <string>
#include <type_traits>

#include "DoubleFiles.h"
#include "DoubleJournal.h"
#include "ServiceScript.h"
#include "VSUTypes.h"

using vsudouble::DoubleJournal;

namespace {
// The exports write their line through this before they work out an answer, so a call is on record
// even if reading the scenario goes wrong afterwards.
DoubleJournal& Journal() { return DoubleJournal::Own(); }
// Load runs anew for each call that needs a setting, and no copy is kept here. The result is
// returned by value, so it does not depend on the loaded script staying alive.
vsudouble::ServiceSettings Settings() {
    return vsudouble::ServiceScript::Load(vsudouble::OwnFolder(), Journal()).Settings();
}
std::string Text(const wchar_t* text) { return DoubleJournal::Text(text); }

// Answers with an empty string by writing the terminator alone: of a 260-character buffer only the
// first element changes. A null buffer or a size of 0 or less is left untouched, and the answer is
// 1 all the same.
int AnswerEmpty(wchar_t* buffer, int chars) {
    if (buffer && chars > 0) buffer[0] = L'\0';
    return 1;
}
}  // namespace

extern "C" {
// The spelling is part of the interface: the updater looks the function up by this name, so it
// can't be changed here alone.
int VSU_CALL PlatformRegster(const wchar_t* platform, const wchar_t* packagesGzUrl, const wchar_t* packageInfoUrl) {
    Journal().Write({"PlatformRegster", Text(platform), Text(packagesGzUrl), Text(packageInfoUrl)});
    return Settings().registerResult;
}

int VSU_CALL PlatformUnregister(const wchar_t* platform) {
    Journal().Write({"PlatformUnregister", Text(platform)});
    return 1;
}

// A fixed 0, whatever the scenario says; only the limit per platform below can be scripted.
int VSU_CALL GlobalGetSpeedLimit() {
    Journal().Write({"GlobalGetSpeedLimit"});
    return 0;
}

int VSU_CALL PlatformGetSpeedLimit(const wchar_t* platform) {
    Journal().Write({"PlatformGetSpeedLimit", Text(platform)});
    return Settings().speedLimit;
}

// The limit is journalled but not stored: after a call with 500, PlatformGetSpeedLimit still
// answers the scenario's speedLimit.
int VSU_CALL PlatformSetSpeedLimit(const wchar_t* platform, int limit) {
    Journal().Write({"PlatformSetSpeedLimit", Text(platform), std::to_string(limit)});
    return 1;
}

int VSU_CALL ProductInstall(const wchar_t* platform, const wchar_t* product) {
    Journal().Write({"ProductInstall", Text(platform), Text(product)});
    return 1;
}

// Written as a number, not as true or false, so the journal shows exactly which value was passed.
int VSU_CALL PlatformEnableUpgrade(const wchar_t* platform, int enable) {
    Journal().Write({"PlatformEnableUpgrade", Text(platform), std::to_string(enable)});
    return 1;
}

// The buffer is the caller's to fill: journalled by its size only.
int VSU_CALL ProductGetDownloadedPath(const wchar_t* platform, const wchar_t* product, wchar_t* path, int pathChars) {
    Journal().Write({"ProductGetDownloadedPath", Text(platform), Text(product), std::to_string(pathChars)});
    return AnswerEmpty(path, pathChars);
}

int VSU_CALL ProductGetVersion(const wchar_t* platform, const wchar_t* product, wchar_t* version, int versionChars) {
    Journal().Write({"ProductGetVersion", Text(platform), Text(product), std::to_string(versionChars)});
    return AnswerEmpty(version, versionChars);
}

int VSU_CALL ProductUnregister(const wchar_t* platform, const wchar_t* product) {
    Journal().Write({"ProductUnregister", Text(platform), Text(product)});
    return 1;
}

// Nothing is installed here either, so this differs from ProductInstall only in the name it
// journals.
int VSU_CALL ProductInstallNoWait(const wchar_t* platform, const wchar_t* product) {
    Journal().Write({"ProductInstallNoWait", Text(platform), Text(product)});
    return 1;
}

int VSU_CALL ProductUninstallNoWait(const wchar_t* platform, const wchar_t* product) {
    Journal().Write({"ProductUninstallNoWait", Text(platform), Text(product)});
    return 1;
}
}

// The updater looks these up by name and casts them to the types it knows.
static_assert(std::is_same_v<decltype(&PlatformRegster), PlatformRegsterFn>);
// The pointer types include the parameters and, in a 32-bit build, the calling convention. A
// mismatch would otherwise show only at run time, as wrong arguments or a damaged stack.
static_assert(std::is_same_v<decltype(&PlatformUnregister), PlatformUnregisterFn>);
static_assert(std::is_same_v<decltype(&GlobalGetSpeedLimit), GlobalGetSpeedLimitFn>);
static_assert(std::is_same_v<decltype(&PlatformGetSpeedLimit), PlatformGetSpeedLimitFn>);
static_assert(std::is_same_v<decltype(&PlatformSetSpeedLimit), PlatformSetSpeedLimitFn>);
static_assert(std::is_same_v<decltype(&ProductInstall), ProductInstallFn>);
static_assert(std::is_same_v<decltype(&PlatformEnableUpgrade), PlatformEnableUpgradeFn>);
static_assert(std::is_same_v<decltype(&ProductGetDownloadedPath), ProductGetDownloadedPathFn>);
static_assert(std::is_same_v<decltype(&ProductGetVersion), ProductGetVersionFn>);
static_assert(std::is_same_v<decltype(&ProductUnregister), ProductUnregisterFn>);
static_assert(std::is_same_v<decltype(&ProductInstallNoWait), ProductInstallNoWaitFn>);
static_assert(std::is_same_v<decltype(&ProductUninstallNoWait), ProductUninstallNoWaitFn>);
