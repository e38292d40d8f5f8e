#include "CWorkerThread.h"

#include "ServiceBinding.h"
#include "UpdateLog.h"

CWorkerThread::CWorkerThread(Lines lines, const ServiceBinding& binding, Job& job)
    : m_lines(lines), m_binding(binding), m_job(job) {}

namespace {
// Waits for one of the handles while the calling thread's windows go on
// answering: at the end of the run the UI thread still has windows (hidden
// ones of OLE and the input method among them) that others may ask
// something. WAIT_OBJECT_0 + i, or WAIT_TIMEOUT.
DWORD WaitAnswering(DWORD count, const HANDLE* handles, DWORD bound) {
    const ULONGLONG end = GetTickCount64() + bound;
    for (;;) {
        DWORD left = INFINITE;
        if (bound != INFINITE) {
            const ULONGLONG now = GetTickCount64();
            left = now >= end ? 0 : static_cast<DWORD>(end - now);
        }
        const DWORD result = MsgWaitForMultipleObjectsEx(count, handles, left, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (result != WAIT_OBJECT_0 + count) return result;
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                // Left for the loop of the program; the rest of the wait answers nothing.
                PostQuitMessage(static_cast<int>(message.wParam));
                return WaitForMultipleObjects(count, handles, FALSE, left);
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}
}  // namespace

CWorkerThread::~CWorkerThread() { Join(); }

bool CWorkerThread::Join(DWORD bound) {
    if (!m_thread) return true;
    HANDLE thread = m_thread.Get();
    if (WaitAnswering(1, &thread, bound) != WAIT_OBJECT_0) return false;
    m_thread.Reset();
    return true;
}

void CWorkerThread::SetListener(HWND window, UINT message, WPARAM tag) {
    std::lock_guard<std::mutex> lock(m_listenerLock);
    m_listener = window;
    m_endMessage = message;
    m_endTag = tag;
}

void CWorkerThread::RemoveListener(HWND window) {
    std::lock_guard<std::mutex> lock(m_listenerLock);
    if (m_listener == window) m_listener = nullptr;
}

void CWorkerThread::PostEnd() {
    std::lock_guard<std::mutex> lock(m_listenerLock);
    if (m_listener) PostMessageW(m_listener, m_endMessage, m_endTag, 0);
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
    m_stopAsked = false;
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
    // The last act: whoever waits for the end learns it from the message.
    PostEnd();
}

CWorkerThread::StopRequest CWorkerThread::RequestStop() {
    if (!m_binding.Bound() || !m_running) return {};
    // Set before the job looks at where the run stands: a run that has not
    // yet asked the service then asks nothing.
    m_stop = TRUE;
    if (!m_job.UnderWay()) return {};
    StopRequest request;
    // Once per run: a second stop (the session's end after the frame's)
    // finds the service asked already.
    if (!m_stopAsked) {
        if (std::optional<int> answer = m_job.AskServiceToStop()) {
            request.answer = *answer;
            m_stopAsked = true;
        }
        m_job.StopAsked();
    }
    request.waits = IsBusy();
    return request;
}

bool CWorkerThread::AwaitsEndReport() const {
    HANDLE event = m_event;
    return m_stopAsked && event && WaitForSingleObject(event, 0) == WAIT_TIMEOUT;
}

void CWorkerThread::StopGraceOver() {
    if (!IsBusy() || !AwaitsEndReport()) return;
    WriteLog(L"%s", m_lines.graceOver);
    m_serviceMayCallBack = true;
    SetEvent(m_event);
}

int CWorkerThread::Stop() {
    const StopRequest request = RequestStop();
    if (!request.waits) return request.answer;
    if (AwaitsEndReport()) {
        // The end report, or the thread's end (it may have ended without waiting).
        HANDLE handles[2] = {m_event, m_thread.Get()};
        if (WaitAnswering(2, handles, m_stopGrace) == WAIT_TIMEOUT) StopGraceOver();
    }
    Join();
    return request.answer;
}
