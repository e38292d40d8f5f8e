#include "CWorkerThread.h"

#include "ServiceBinding.h"
#include "UpdateLog.h"

CWorkerThread::CWorkerThread(Lines lines, const ServiceBinding& binding, Job& job)
    : m_lines(lines), m_binding(binding), m_job(job) {}

CWorkerThread::~CWorkerThread() { Join(); }

void CWorkerThread::Join() {
    if (!m_thread) return;
    WaitForSingleObject(m_thread.Get(), INFINITE);
    m_thread.Reset();
}

bool CWorkerThread::Launch() {
    if (!m_binding.Bound()) return false;
    if (IsBusy()) return true;
    Join();
    m_job.Starting();
    // Set here rather than in the thread: a stop that comes before the
    // thread runs must find the run and must not be forgotten.
    m_finished = FALSE;
    m_stop = FALSE;
    m_running = TRUE;
    // A late end report of an earlier run may have set it.
    if (HANDLE event = m_event) ResetEvent(event);
    m_thread.Reset(CreateThread(nullptr, 0, ThreadMain, this, 0, nullptr));
    if (m_thread) return true;
    // No run: as if it had ended at once.
    m_running = FALSE;
    m_finished = TRUE;
    WriteLog(L"%s", m_lines.startFailed);
    return false;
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
                WriteLog(L"%s create Event OK", m_lines.name);
            }
        }
        if (m_binding.Bound() && m_event && !m_stop) {
            const VSUClientTable& client = m_binding.Client();
            int connected = client.VSUConnectServer();
            WriteLog(L"%s Connect Server stat:%d", m_lines.name, connected);
            if (connected) {
                m_job.Connected();
                client.VSUDisconnectServer();
                m_job.Disconnected();
            }
        }
    } catch (...) {
        WriteLog(L"%s ended by an exception", m_lines.name);
    }
    m_finished = TRUE;
    if (HANDLE event = m_event) ResetEvent(event);
    m_job.Ended();
    m_running = FALSE;
    WriteLog(L"%s finish", m_lines.name);
}

int CWorkerThread::Stop() {
    if (!m_binding.Bound() || !m_running) return 0;
    // Set before the job looks at where the run stands: a run that has not
    // yet asked the service then asks nothing.
    m_stop = TRUE;
    if (!m_job.UnderWay()) return 0;
    int result = 0;
    if (std::optional<int> answer = m_job.AskServiceToStop()) {
        result = *answer;
        AwaitEndReport();
    }
    m_job.StopAsked();
    while (m_running) Sleep(200);
    return result;
}

void CWorkerThread::AwaitEndReport() {
    HANDLE event = m_event;
    if (!event) return;
    // A thread that ended without waiting (its stop came before it asked
    // the service) has nothing left to release.
    HANDLE handles[2] = {event, m_thread.Get()};
    if (WaitForMultipleObjects(m_thread ? 2 : 1, handles, FALSE, m_stopGrace) != WAIT_TIMEOUT) return;
    WriteLog(L"%s", m_lines.graceOver);
    m_serviceMayCallBack = true;
    SetEvent(event);
}
