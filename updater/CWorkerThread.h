#pragma once
#include <windows.h>

#include <atomic>
#include <mutex>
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
    // What asking for a stop did.
    struct StopRequest {
        int answer = 0;      // the service's answer, 0 when it was not asked
        bool waits = false;  // a thread is left to end: its end is posted
    };
    // Asks the run to stop and returns at once; the service is asked once
    // per run. The UI thread waits for the end without waiting: the end is
    // posted, and the grace is a timer of its own (StopGraceOver).
    StopRequest RequestStop();
    // The grace of a stop ran out: a service that was asked and has not
    // reported the end is logged, and the thread released; the job counts
    // as abandoned unless its thread has ended.
    void StopGraceOver();
    // Asks the run to stop and waits until the thread has left it, giving
    // the service the grace; the service's answer to the stop, 0 when it
    // was not asked. For the end of the session and callers without windows:
    // it answers the thread's messages while it waits.
    int Stop();
    // Waits for the thread for at most the bound and lets it go; false when
    // it is still running. The calling thread's windows answer meanwhile.
    bool Join(DWORD bound = INFINITE);
    // Where the end of each run is posted (null: nowhere): message with
    // wParam tag. The listener goes before its window does.
    void SetListener(HWND window, UINT message, WPARAM tag);
    void RemoveListener(HWND window);

    // A thread that was started and has not finished.
    bool IsBusy() const { return m_thread && !m_finished; }
    bool StopRequested() const { return m_stop != FALSE; }
    // The manual-reset event that the service's end report sets; null until
    // the thread has made it (once, on its first run).
    HANDLE Event() const { return m_event; }
    // A stop let the service's grace run out: the service may still call
    // back, into the job's state.
    bool ServiceMayCallBack() const { return m_serviceMayCallBack; }
    DWORD StopGrace() const { return m_stopGrace; }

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
    void PostEnd();
    // The service was asked and its end report has not come yet.
    bool AwaitsEndReport() const;

    const Lines m_lines;
    const ServiceBinding& m_binding;
    Job& m_job;
    WinHandle m_thread;      // the UI thread's
    WinHandle m_eventOwner;  // made by the thread before it is published
    std::atomic<HANDLE> m_event{nullptr};
    std::atomic<BOOL> m_finished{FALSE};
    std::atomic<BOOL> m_running{FALSE};
    std::atomic<BOOL> m_stop{FALSE};
    bool m_stopAsked = false;  // the UI thread's: the service was asked in this run
    bool m_serviceMayCallBack = false;
    std::mutex m_listenerLock;
    HWND m_listener = nullptr;  // under the lock, like the two below
    UINT m_endMessage = 0;
    WPARAM m_endTag = 0;
    std::atomic<DWORD> m_stopGrace{kStopGrace};
};
