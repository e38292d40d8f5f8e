/*
 * Plays lists of script events, each run on its own thread, journalling and making the callbacks a
 * service would make. Start fills a Run and hands it to ThreadMain, which has Play walk the events
 * and Deliver carry out the callbacks and file work. Stop and CancelAll reach a running thread
 * through the Run's two events, which Play checks before each script event and waits on wherever
 * it pauses. m_lock guards the list of runs and stopLock the values a stop leaves for Play; Stop
 * takes them in that order.
 */
#include "ScriptPlayer.h"

#include <random>
#include <string>

#include "DoubleFiles.h"
#include "DoubleJournal.h"
#include "WinHandle.h"

namespace vsudouble {

// Shared by m_runs and the run's thread, so it lives until both have let go of it. The player and
// the callback contexts are plain pointers and must stay valid until the thread has ended.
struct ScriptPlayer::Run {
    ScriptPlayer* player = nullptr;
    ScriptKind kind = ScriptKind::Query;
    std::vector<ScriptEvent> events;
    ServiceCallbacks callbacks;
    HMODULE module = nullptr;  // the thread's own reference on this DLL
    // Both events are manual-reset: Play looks at them several times, and a signal must outlast
    // the wait that first sees it.
    WinHandle stopEvent{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    WinHandle cancelEvent{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    WinHandle thread;
    DWORD threadId = 0;
    DWORD ownerThreadId = 0;  // the thread whose connection started the run

    std::mutex stopLock;  // guards the three below; the first stop wins
    bool stopped = false;
    bool stopEnds = true;
    DWORD stopEndDelay = 0;
};

namespace {
bool Signalled(const WinHandle& event) { return WaitForSingleObject(event.Get(), 0) == WAIT_OBJECT_0; }

ScriptEventType EndOf(ScriptKind kind) {
    return kind == ScriptKind::Query ? ScriptEventType::QueryEnd : ScriptEventType::DownloadEnd;
}
}  // namespace

bool ScriptPlayer::Start(ScriptKind kind, std::vector<ScriptEvent> events, const ServiceCallbacks& callbacks) {
    auto run = std::make_shared<Run>();
    if (!run->stopEvent || !run->cancelEvent) return false;
    run->player = this;
    run->kind = kind;
    run->events = std::move(events);
    run->callbacks = callbacks;
    run->module = OwnModule(true);
    run->ownerThreadId = GetCurrentThreadId();

    // Suspended until listed, so CancelAll cannot miss it.
    auto* parameter = new std::shared_ptr<Run>(run);
    run->thread.Reset(CreateThread(nullptr, 0, &ThreadMain, parameter, CREATE_SUSPENDED, &run->threadId));
    if (!run->thread) {
        // No ThreadMain will run to take over the copy and the module reference, so both are given
        // back here.
        delete parameter;
        if (run->module) FreeLibrary(run->module);
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // An ended thread's handle is signalled, so each start drops the finished runs, which
        // would otherwise pile up until CancelAll.
        std::erase_if(m_runs, [](const auto& old) { return Signalled(old->thread); });
        m_runs.push_back(run);
    }
    ResumeThread(run->thread.Get());
    return true;
}

void ScriptPlayer::Stop(ScriptKind kind, bool ends, DWORD endDelay) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& run : m_runs) {
        if (run->kind != kind) continue;
        std::lock_guard<std::mutex> stopGuard(run->stopLock);
        // After Stop(kind, true, 200), a Stop(kind, false, 0) changes nothing: the run keeps true
        // and 200.
        if (run->stopped) continue;
        run->stopped = true;
        run->stopEnds = ends;
        run->stopEndDelay = endDelay;
        SetEvent(run->stopEvent.Get());
    }
}

void ScriptPlayer::CancelAll() {
    std::vector<std::shared_ptr<Run>> runs;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const DWORD caller = GetCurrentThreadId();
        std::erase_if(m_runs, [&](const auto& run) {
            if (run->ownerThreadId != caller) return false;
            runs.push_back(run);
            return true;
        });
    }
    // All are signalled before the first wait, so the runs wind down side by side. m_lock is free
    // by now: a callback still running may call Start or Stop, which need it, and would otherwise
    // block the very thread waited for.
    for (const auto& run : runs) SetEvent(run->cancelEvent.Get());
    for (const auto& run : runs) {
        if (run->threadId != GetCurrentThreadId()) WaitForSingleObject(run->thread.Get(), INFINITE);
    }
}

DWORD WINAPI ScriptPlayer::ThreadMain(void* parameter) {
    HMODULE module = nullptr;
    {
        // This block gives up the thread's share of the Run before the exit below, which does not
        // return and so runs no destructors. The module handle is copied out first.
        std::unique_ptr<std::shared_ptr<Run>> run(static_cast<std::shared_ptr<Run>*>(parameter));
        module = (*run)->module;
        (*run)->player->Play(**run);
    }
    // Frees the DLL and ends the thread in one system call; returning after a plain FreeLibrary
    // could land in unmapped code.
    if (module) FreeLibraryAndExitThread(module, 0);
    return 0;
}

void ScriptPlayer::Play(Run& run) {
    std::minstd_rand random(GetTickCount() ^ GetCurrentThreadId());
    // The order matters: a wait reports the lowest signalled index, so a cancel (0) wins over a
    // stop (1) when both are set.
    HANDLE wakers[] = {run.cancelEvent.Get(), run.stopEvent.Get()};
    bool endDelivered = false;
    bool cut = false;
    for (const auto& event : run.events) {
        if (Signalled(run.cancelEvent)) return;
        if (Signalled(run.stopEvent)) {
            cut = true;
            break;
        }
        if (event.type == ScriptEventType::Sleep) {
            const DWORD pause = std::uniform_int_distribution<DWORD>(event.sleepMin, event.sleepMax)(random);
            // The result can be ignored, because the top of the loop, or the checks after it when
            // this was the last event, look at both events again.
            WaitForMultipleObjects(2, wakers, FALSE, pause);
            continue;
        }
        if (event.type == ScriptEventType::Hold) {
            const std::wstring release = OwnFolder() + L"\\" + HoldReleaseName(*event.texts[0]);
            // Looks for the file first, then every 10 ms, so a file already there costs no wait.
            // Nothing here deletes it: a second Hold of the same name passes at once.
            while (GetFileAttributesW(release.c_str()) == INVALID_FILE_ATTRIBUTES &&
                   WaitForMultipleObjects(2, wakers, FALSE, 10) == WAIT_TIMEOUT) {
            }
            continue;
        }
        Deliver(run, event);
        // Events after the end still play; the flag only keeps a later stop from delivering a
        // second end.
        if (event.type == EndOf(run.kind)) endDelivered = true;
    }
    // A script without its end leaves the caller waiting, as a service that never answers does.
    if (!cut && endDelivered) return;
    // Reached with every event played but no end among them. Only a stop, index 1, leads on to the
    // end below.
    if (!cut && WaitForMultipleObjects(2, wakers, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return;
    if (Signalled(run.cancelEvent)) return;

    bool ends = false;
    DWORD endDelay = 0;
    {
        // The stop event is set by now, and Stop filled these in under the same lock beforehand.
        std::lock_guard<std::mutex> guard(run.stopLock);
        ends = run.stopEnds;
        endDelay = run.stopEndDelay;
    }
    if (!ends || endDelivered) return;
    // The delay is a wait on the cancel event, so only a full timeout lets the end through. With a
    // delay of 0 it is a plain check.
    if (WaitForSingleObject(run.cancelEvent.Get(), endDelay) != WAIT_TIMEOUT) return;
    ScriptEvent end;
    end.type = EndOf(run.kind);
    Deliver(run, end);
}

// Journals the callback, then makes it (a null callback is journalled but not called).
void ScriptPlayer::Deliver(const Run& run, const ScriptEvent& e) {
    const ServiceCallbacks& c = run.callbacks;
    const auto text = [](const ScriptText& t) { return DoubleJournal::Text(t); };
    const auto number = [](uint64_t n) { return std::to_string(n); };
    switch (e.type) {
        case ScriptEventType::QueryBegin:
            m_journal.Write({"cb", "QueryBegin"});
            if (c.queryBegin) c.queryBegin(c.queryBeginContext);
            break;
        case ScriptEventType::QueryProduct:
            // Journal fields follow the order of the scenario line and of the callback's
            // parameters; compare the arguments in kEvents.
            m_journal.Write({"cb", "QueryProduct", text(e.platform), text(e.product), number(e.number), number(e.size),
                             text(e.texts[0]), text(e.texts[1])});
            if (c.queryProduct) {
                c.queryProduct(c.queryProductContext, Pointer(e.platform), Pointer(e.product), e.number, e.size,
                               Pointer(e.texts[0]), Pointer(e.texts[1]));
            }
            break;
        case ScriptEventType::QueryEnd:
            m_journal.Write({"cb", "QueryEnd"});
            if (c.queryEnd) c.queryEnd(c.queryEndContext);
            break;
        case ScriptEventType::DownloadBegin:
            m_journal.Write({"cb", "DownloadBegin"});
            if (c.downloadBegin) c.downloadBegin(c.downloadBeginContext);
            break;
        case ScriptEventType::ProductBegin:
            m_journal.Write({"cb", "ProductBegin", text(e.platform), text(e.product), number(e.size), text(e.texts[0]),
                             text(e.texts[1]), number(e.number), text(e.texts[2])});
            if (c.productBegin) {
                c.productBegin(c.productBeginContext, Pointer(e.platform), Pointer(e.product), e.size,
                               Pointer(e.texts[0]), Pointer(e.texts[1]), e.number, Pointer(e.texts[2]));
            }
            break;
        case ScriptEventType::ProductProgress:
            m_journal.Write({"cb", "ProductProgress", text(e.platform), text(e.product), number(e.size)});
            if (c.productProgress) {
                c.productProgress(c.productProgressContext, Pointer(e.platform), Pointer(e.product), e.size);
            }
            break;
        case ScriptEventType::ProductEnd:
            m_journal.Write({"cb", "ProductEnd", text(e.platform), text(e.product), number(e.size)});
            if (c.productEnd) c.productEnd(c.productEndContext, Pointer(e.platform), Pointer(e.product), e.size);
            break;
        case ScriptEventType::DownloadEnd:
            m_journal.Write({"cb", "DownloadEnd"});
            if (c.downloadEnd) c.downloadEnd(c.downloadEndContext);
            break;
        case ScriptEventType::Error:
            // The code is journalled in decimal, though the scenario gives it in hex: 0x10 appears
            // as 16.
            m_journal.Write({"cb", "ErrorHandler", text(e.platform), text(e.product), number(e.number)});
            if (c.errorHandler) c.errorHandler(c.errorContext, Pointer(e.platform), Pointer(e.product), e.number);
            break;
        case ScriptEventType::AppendFile: {
            DWORD error = 0;
            // A "<null>" source or target touches no file and is journalled as "error 87".
            const int64_t appended = e.texts[0] && e.texts[1] ? AppendFilePiece(*e.texts[0], *e.texts[1], e.size, error)
                                                              : (error = ERROR_INVALID_PARAMETER, -1);
            m_journal.Write({"file", "AppendFile", text(e.texts[1]),
                             appended < 0 ? "error " + number(error) : number(static_cast<uint64_t>(appended))});
            break;
        }
        // Play handles these two itself and never passes them on.
        case ScriptEventType::Sleep:
        case ScriptEventType::Hold: break;
    }
}

}  // namespace vsudouble
