// VSUClient.dll of the updater service, as a double: every call is
// journalled and answered from scenario.txt beside the DLL; queries and
// downloads play their scripts on threads of their own (see ScriptPlayer.h).
// The contexts a query or a download is given are journalled on a line of
// their own ("ctx"), each as null, an event handle or another pointer.
#include <windows.h>

#include <string>
#include <type_traits>

#include "DoubleFiles.h"
#include "DoubleJournal.h"
#include "ScriptPlayer.h"
#include "ServiceScript.h"
#include "VSUTypes.h"

#ifdef VSU_NEEDS_SUPPORT
// Imported, so the library cannot be loaded without VSUSupport.dll.
extern "C" __declspec(dllimport) int VSUSupportReady(void);
#endif

using vsudouble::DoubleJournal;
using vsudouble::ScriptKind;
using vsudouble::ServiceScript;

namespace {
DoubleJournal& Journal() { return DoubleJournal::Own(); }
// Created at the first call that needs it, not while the DLL is being loaded. All exports share
// this one player, which is how a stop or a disconnect reaches a script that an earlier call
// started.
vsudouble::ScriptPlayer& Player() {
    static vsudouble::ScriptPlayer player(Journal());
    return player;
}
// Returns the whole script, not just its settings, because queries and downloads also take the
// callbacks' script from it.
ServiceScript Scenario() { return ServiceScript::Load(vsudouble::OwnFolder(), Journal()); }
std::string Text(const wchar_t* text) { return DoubleJournal::Text(text); }
// Gives one journal field, the callback's name, "=" and the kind of context, so several contexts
// can be told apart on one line.
std::string Context(const char* callback, const void* context) {
    return std::string(callback) + "=" + DoubleJournal::Context(context);
}
}  // namespace

extern "C" {
// The answer is settled in order: the journal line, the scenario, the delay, the support library
// where it is built in, and last the scenario's connect value.
int VSU_CALL VSUConnectServer() {
    Journal().Write({"VSUConnectServer"});
    const auto settings = Scenario().Settings();
    // The wait is in milliseconds and on the caller's own thread: a delay of 2000 keeps the
    // updater inside this call for two seconds.
    if (settings.connectDelay) Sleep(settings.connectDelay);
#ifdef VSU_NEEDS_SUPPORT
    // This comes before the scenario's answer, so a support library that isn't ready gives 0 even
    // where connect says otherwise.
    if (!VSUSupportReady()) return 0;
#endif
    return settings.connect;
}

int VSU_CALL VSUDisconnectServer() {
    Journal().Write({"VSUDisconnectServer"});
    // Cancels queries and downloads alike. With ignoreStop the scripts play on after the
    // disconnect, and the caller still gets 1.
    if (!Scenario().Settings().ignoreStop) Player().CancelAll();
    return 1;
}

// The platform is only journalled and does not choose the script. The result tells whether the
// player started the script, not how the query ends; that comes through the callbacks.
int VSU_CALL VSUQueryPlatform(const wchar_t* platform, const wchar_t* reserved, VSUQueryBeginFn queryBegin,
                              void* queryBeginContext, VSUQueryProductFn queryProduct, void* queryProductContext,
                              VSUQueryEndFn queryEnd, void* queryEndContext, VSUErrorHandlerFn errorHandler,
                              void* errorContext) {
    Journal().Write({"VSUQueryPlatform", Text(platform), Text(reserved)});
    // Written before nullContexts is applied below, so the journal holds the contexts the updater
    // passed, not those its callbacks will receive.
    Journal().Write({"ctx", "VSUQueryPlatform", Context("QueryBegin", queryBeginContext),
                     Context("QueryProduct", queryProductContext), Context("QueryEnd", queryEndContext),
                     Context("ErrorHandler", errorContext)});
    const ServiceScript scenario = Scenario();
    // Only these two are replaced; the end and error callbacks keep the contexts they were given.
    if (scenario.Settings().nullContexts) queryBeginContext = queryProductContext = nullptr;
    vsudouble::ServiceCallbacks callbacks;
    callbacks.queryBegin = queryBegin;
    callbacks.queryBeginContext = queryBeginContext;
    callbacks.queryProduct = queryProduct;
    callbacks.queryProductContext = queryProductContext;
    callbacks.queryEnd = queryEnd;
    callbacks.queryEndContext = queryEndContext;
    callbacks.errorHandler = errorHandler;
    callbacks.errorContext = errorContext;
    return Player().Start(ScriptKind::Query, scenario.Script(ScriptKind::Query), callbacks) ? 1 : 0;
}

int VSU_CALL VSUDownloadProducts(const wchar_t* platform, const wchar_t* product, VSUDownloadBeginFn downloadBegin,
                                 void* downloadBeginContext, VSUProductBeginFn productBegin, void* productBeginContext,
                                 VSUProductProgressFn productProgress, void* productProgressContext,
                                 VSUProductEndFn productEnd, void* productEndContext, VSUDownloadEndFn downloadEnd,
                                 void* downloadEndContext, VSUErrorHandlerFn errorHandler, void* errorContext) {
    Journal().Write({"VSUDownloadProducts", Text(platform), Text(product)});
    Journal().Write({"ctx", "VSUDownloadProducts", Context("DownloadBegin", downloadBeginContext),
                     Context("ProductBegin", productBeginContext), Context("ProductProgress", productProgressContext),
                     Context("ProductEnd", productEndContext), Context("DownloadEnd", downloadEndContext),
                     Context("ErrorHandler", errorContext)});
    const ServiceScript scenario = Scenario();
    // For a download only the first callback loses its context; the other five keep theirs.
    if (scenario.Settings().nullContexts) downloadBeginContext = nullptr;
    // The same structure serves both kinds of script; here the download's callbacks and the shared
    // error handler are filled in.
    vsudouble::ServiceCallbacks callbacks;
    callbacks.downloadBegin = downloadBegin;
    callbacks.downloadBeginContext = downloadBeginContext;
    callbacks.productBegin = productBegin;
    callbacks.productBeginContext = productBeginContext;
    callbacks.productProgress = productProgress;
    callbacks.productProgressContext = productProgressContext;
    callbacks.productEnd = productEnd;
    callbacks.productEndContext = productEndContext;
    callbacks.downloadEnd = downloadEnd;
    callbacks.downloadEndContext = downloadEndContext;
    callbacks.errorHandler = errorHandler;
    callbacks.errorContext = errorContext;
    return Player().Start(ScriptKind::Download, scenario.Script(ScriptKind::Download), callbacks) ? 1 : 0;
}

int VSU_CALL VSUStopDownload(const wchar_t* platform) {
    Journal().Write({"VSUStopDownload", Text(platform)});
    const auto settings = Scenario().Settings();
    // Stops the download alone, so a running query goes on. The scenario also decides whether and
    // after what delay an end follows.
    if (!settings.ignoreStop) Player().Stop(ScriptKind::Download, settings.stopEnds, settings.stopEndDelay);
    // Returned even when ignoreStop left the script playing, so a scenario can report a stop that
    // did not happen.
    return settings.stopDownload;
}

// Keeps no state: VSUIsUpgradeEnabled goes on answering from the scenario, whatever was set here.
int VSU_CALL VSUEnableUpgrade(int enable) {
    Journal().Write({"VSUEnableUpgrade", std::to_string(enable)});
    return 1;
}

int VSU_CALL VSUIsUpgradeEnabled() {
    Journal().Write({"VSUIsUpgradeEnabled"});
    return Scenario().Settings().upgradeEnabled;
}

// The query's counterpart of VSUStopDownload: it shares ignoreStop, stopEnds and stopEndDelay with
// it but has a result of its own.
int VSU_CALL VSUStopQuery(const wchar_t* platform) {
    Journal().Write({"VSUStopQuery", Text(platform)});
    const auto settings = Scenario().Settings();
    if (!settings.ignoreStop) Player().Stop(ScriptKind::Query, settings.stopEnds, settings.stopEndDelay);
    return settings.stopQuery;
}
}

// The updater looks these up by name and casts them to the types it knows.
static_assert(std::is_same_v<decltype(&VSUConnectServer), VSUConnectServerFn>);
// These compare types only. Two contexts swapped in a parameter list are both void* and would
// still pass, so their order has to be kept by hand.
static_assert(std::is_same_v<decltype(&VSUDisconnectServer), VSUDisconnectServerFn>);
static_assert(std::is_same_v<decltype(&VSUQueryPlatform), VSUQueryPlatformFn>);
static_assert(std::is_same_v<decltype(&VSUDownloadProducts), VSUDownloadProductsFn>);
static_assert(std::is_same_v<decltype(&VSUStopDownload), VSUStopDownloadFn>);
static_assert(std::is_same_v<decltype(&VSUEnableUpgrade), VSUEnableUpgradeFn>);
static_assert(std::is_same_v<decltype(&VSUIsUpgradeEnabled), VSUIsUpgradeEnabledFn>);
static_assert(std::is_same_v<decltype(&VSUStopQuery), VSUStopQueryFn>);
