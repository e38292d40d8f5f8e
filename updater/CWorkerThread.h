#pragma once
#include <windows.h>

#include <atomic>
#include <optional>

#include "WinHandle.h"

class ServiceBinding;

// The thread of one of the session's jobs (the query, the download): it
// connects to the service, runs the job and disconnects, with the flags the
// dialogs poll, the stop and the service's grace to answer one. The job
// supplies what is its own.
class CWorkerThread {
public:
    // What a worker runs. The job outlives its worker's thread.
    class Job {
    public:
        // On the UI thread, before the thread is made: the job's state of a fresh run.
        virtual void Starting() = 0;
        // The run while connected; then the service is disconnected.
        virtual void Connected() = 0;
        virtual void Disconnected() {}
        // A stop's request to the service: its result, or nothing when the
        // service has nothing to stop at this point.
        virtual std::optional<int> AskServiceToStop() = 0;
        // After the service was asked (or not), before the stop waits for the thread.
        virtual void StopAsked() {}
        // Whether a stop waits for the run: a run that does not count as under
        // way yet only notes the stop (and skips its work), and the stop
        // returns at once.
        virtual bool UnderWay() const { return true; }
        // On the worker's thread, once finished is set, as the run ends.
        virtual void Ended() {}

    protected:
        ~Job() = default;
    };
    // The lines the log knows the worker by.
    struct Lines {
        const wchar_t* name;         // "QueryProcess": the thread's lines
        const wchar_t* startFailed;  // no thread could be made
        const wchar_t* graceOver;    // the service let a stop's grace run out
    };

    // Nothing is asked of an unbound service.
    CWorkerThread(Lines lines, const ServiceBinding& binding, Job& job);
    // Waits for the thread.
    ~CWorkerThread();
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;

    // Starts a run unless one is under way (true then too); false when the
    // service is not bound or no thread could be made.
    bool Launch();
    // Asks the run to stop and waits until the thread has left it; the
    // service's answer to the stop, 0 when it was not asked.
    int Stop();
    // Waits for a thread that has finished (or was told to stop) and lets it go.
    void Join();

    // A thread that was started and has not finished.
    bool IsBusy() const { return m_thread && !m_finished; }
    bool StopRequested() const { return m_stop != FALSE; }
    // The manual-reset event that the service's end report sets; null until
    // the thread has made it (once, on its first run).
    HANDLE Event() const { return m_event; }
    // A stop let the service's grace run out: the service may still call
    // back, into the job's state.
    bool ServiceMayCallBack() const { return m_serviceMayCallBack; }

    // The run has ended (until the next one starts), whatever its outcome.
    const std::atomic<BOOL>& Finished() const { return m_finished; }
    // From the start of a run until its thread has left it.
    const std::atomic<BOOL>& Running() const { return m_running; }
    // A stop was asked for this run.
    const std::atomic<BOOL>& Stopping() const { return m_stop; }

    static constexpr DWORD kStopGrace = 10000;
    // The grace a stop gives the service; tests shorten it so as not to wait
    // out ten seconds for every service that ignores a stop.
    void SetStopGrace(DWORD milliseconds) { m_stopGrace = milliseconds; }

private:
    static DWORD WINAPI ThreadMain(LPVOID worker);
    void Run();
    // Waits the service's grace for the end report (or the thread's end);
    // when it runs out, logs so and sets the event to release the thread.
    void AwaitEndReport();

    const Lines m_lines;
    const ServiceBinding& m_binding;
    Job& m_job;
    WinHandle m_thread;      // the UI thread's
    WinHandle m_eventOwner;  // made by the thread before it is published
    std::atomic<HANDLE> m_event{nullptr};
    std::atomic<BOOL> m_finished{FALSE};
    std::atomic<BOOL> m_running{FALSE};
    std::atomic<BOOL> m_stop{FALSE};
    bool m_serviceMayCallBack = false;
    std::atomic<DWORD> m_stopGrace{kStopGrace};
};
