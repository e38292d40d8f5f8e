#include "CWorkerThread.h"

#include "UpdateLog.h"

CWorkerThread::CWorkerThread(const wchar_t* name, const VSUClientTable& client, const std::atomic<BOOL>& bound, Job job)
    : m_name(name), m_client(client), m_bound(bound), m_job(std::move(job)) {}

CWorkerThread::~CWorkerThread() {
    Join();
    if (m_serviceMayCallBack) static_cast<void>(m_eventOwner.Release());
}

void CWorkerThread::Join() {
    if (!m_thread) return;
    WaitForSingleObject(m_thread.Get(), INFINITE);
    m_thread.Reset();
}

bool CWorkerThread::Start() {
    Join();
    // Cleared here rather than in the thread: a stop that comes before the
    // thread runs must not be forgotten.
    finished = FALSE;
    stop = FALSE;
    // A late end report of an earlier run may have set it.
    if (HANDLE event = m_event) ResetEvent(event);
    m_thread.Reset(CreateThread(nullptr, 0, ThreadMain, this, 0, nullptr));
    return static_cast<bool>(m_thread);
}

DWORD WINAPI CWorkerThread::ThreadMain(LPVOID worker) {
    try {
        static_cast<CWorkerThread*>(worker)->Run();
    } catch (...) {
        // Nothing may leave a thread's entry point; the flags are set by then.
    }
    return 0;
}

void CWorkerThread::Run() {
    try {
        if (!m_event) {
            m_eventOwner.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
            if (m_eventOwner) {
                m_event = m_eventOwner.Get();
                WriteLog(L"%s create Event OK", m_name);
            }
        }
        if (m_bound && m_event && !stop) {
            int connected = m_client.VSUConnectServer();
            WriteLog(L"%s Connect Server stat:%d", m_name, connected);
            if (connected) {
                m_job.connected();
                m_client.VSUDisconnectServer();
                if (m_job.disconnected) m_job.disconnected();
            }
        }
    } catch (...) {
        WriteLog(L"%s ended by an exception", m_name);
    }
    finished = TRUE;
    if (HANDLE event = m_event) ResetEvent(event);
    running = FALSE;
    WriteLog(L"%s finish", m_name);
}

void CWorkerThread::AwaitEndReport(const wchar_t* timeoutLine) {
    HANDLE event = m_event;
    if (!event) return;
    // A thread that ended without waiting (its stop came before it asked
    // the service) has nothing left to release.
    HANDLE handles[2] = {event, m_thread.Get()};
    if (WaitForMultipleObjects(m_thread ? 2 : 1, handles, FALSE, m_stopGrace) != WAIT_TIMEOUT) return;
    WriteLog(L"%s", timeoutLine);
    m_serviceMayCallBack = true;
    SetEvent(event);
}

void CWorkerThread::WaitWhileRunning() const {
    while (running) Sleep(200);
}
