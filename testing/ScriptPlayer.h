#pragma once
#include <windows.h>

#include <memory>
#include <mutex>
#include <vector>

#include "ServiceScript.h"
#include "VSUTypes.h"

namespace vsudouble {

class DoubleJournal;

// The callbacks and contexts of one VSUQueryPlatform or VSUDownloadProducts
// call; only the script thread uses them.
struct ServiceCallbacks {
    VSUQueryBeginFn queryBegin = nullptr;
    void* queryBeginContext = nullptr;
    VSUQueryProductFn queryProduct = nullptr;
    void* queryProductContext = nullptr;
    VSUQueryEndFn queryEnd = nullptr;
    void* queryEndContext = nullptr;
    VSUDownloadBeginFn downloadBegin = nullptr;
    void* downloadBeginContext = nullptr;
    VSUProductBeginFn productBegin = nullptr;
    void* productBeginContext = nullptr;
    VSUProductProgressFn productProgress = nullptr;
    void* productProgressContext = nullptr;
    VSUProductEndFn productEnd = nullptr;
    void* productEndContext = nullptr;
    VSUDownloadEndFn downloadEnd = nullptr;
    void* downloadEndContext = nullptr;
    VSUErrorHandlerFn errorHandler = nullptr;
    void* errorContext = nullptr;
};

// Plays scripts the way the service calls back: each on a thread of its
// own. A run stays open until it has delivered its end event (QueryEnd or
// DownloadEnd), is stopped, or is cancelled; a script without an end waits.
// Each thread holds a reference on this DLL, so unloading it early cannot
// pull the code from under a running script.
class ScriptPlayer {
public:
    explicit ScriptPlayer(DoubleJournal& journal) : m_journal(journal) {}
    ScriptPlayer(const ScriptPlayer&) = delete;
    ScriptPlayer& operator=(const ScriptPlayer&) = delete;

    // False when no thread could be started.
    bool Start(ScriptKind kind, std::vector<ScriptEvent> events, const ServiceCallbacks& callbacks);
    // Cuts every open run of this kind short; with ends, its end callback
    // follows after endDelay milliseconds. Returns at once.
    void Stop(ScriptKind kind, bool ends, DWORD endDelay);
    // Cancels every run that the calling thread started (a connection is its
    // thread's: the query and the download each have their own) without any
    // further callback and waits until their threads have ended (except the
    // calling one, should a callback call it).
    void CancelAll();

private:
    struct Run;
    static DWORD WINAPI ThreadMain(void* parameter);
    void Play(Run& run);
    void Deliver(const Run& run, const ScriptEvent& event);

    DoubleJournal& m_journal;
    std::mutex m_lock;
    std::vector<std::shared_ptr<Run>> m_runs;
};

}  // namespace vsudouble
