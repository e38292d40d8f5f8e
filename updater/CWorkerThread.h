#pragma once
#include <windows.h>

#include <atomic>
#include <functional>

#include "VSUClientTable.h"
#include "WinHandle.h"

// One of the session's two workers (the query, the download): a thread that
// connects to the service, runs its job and disconnects, with the flags the
// dialogs poll, its stop and the service's grace to answer one. The job
// supplies what happens while connected and after disconnecting.
class CWorkerThread {
public:
    struct Job {
        std::function<void()> connected;
        std::function<void()> disconnected;
    };
    // name: the thread's name in the log ("QueryProcess"); the binding is the
    // session's (nothing is asked of an unbound service).
    CWorkerThread(const wchar_t* name, const VSUClientTable& client, const std::atomic<BOOL>& bound, Job job);
    // Waits for the thread. After a stop whose grace ran out the event stays
    // open: the service's late end report may still set it.
    ~CWorkerThread();
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;

    // A thread that was started and has not finished.
    bool IsBusy() const { return m_thread && !finished; }
    bool HasThread() const { return static_cast<bool>(m_thread); }
    // Waits for a thread that has finished (or was told to stop) and lets it go.
    void Join();
    // Joins a finished thread, clears the finished and stop flags and starts
    // anew; false when no thread could be made.
    bool Start();

    // The manual-reset event that the service's end report sets; null until
    // the thread has made it (once, on its first run).
    HANDLE Event() const { return m_event; }
    // Waits the service's grace for the end report (or the thread's end);
    // when it runs out, logs the line, sets the event to release the thread
    // and from then on counts the service as one that may still call back.
    void AwaitEndReport(const wchar_t* timeoutLine);
    bool ServiceMayCallBack() const { return m_serviceMayCallBack; }
    // Until the thread has left its run, looking every 200 ms.
    void WaitWhileRunning() const;

    std::atomic<BOOL> finished{FALSE};
    std::atomic<BOOL> running{FALSE};
    std::atomic<BOOL> stop{FALSE};

    static constexpr DWORD kStopGrace = 10000;
    // The grace a stop gives the service; tests shorten it so as not to wait
    // out ten seconds for every service that ignores a stop.
    void SetStopGrace(DWORD milliseconds) { m_stopGrace = milliseconds; }

private:
    static DWORD WINAPI ThreadMain(LPVOID worker);
    void Run();

    const wchar_t* m_name;
    const VSUClientTable& m_client;
    const std::atomic<BOOL>& m_bound;
    Job m_job;
    WinHandle m_thread;      // the UI thread's
    WinHandle m_eventOwner;  // made by the thread before it is published
    std::atomic<HANDLE> m_event{nullptr};
    bool m_serviceMayCallBack = false;
    std::atomic<DWORD> m_stopGrace{kStopGrace};
};
