#pragma once
#include <windows.h>

#include <string>

#include "TestTree.h"
#include "WinHandle.h"

// LogReader.exe (built beside the doubles) reading a log in a second process
// while a test writes it; stopped and waited for when the owner goes.
class LogReaderProcess {
public:
    // mode: "loop" (open, read, close over and over) or "hold" (open and keep).
    LogReaderProcess(const std::wstring& program, const wchar_t* mode, const std::wstring& log) {
        static LONG serial = 0;
        m_name = L"LogReader-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                 std::to_wstring(InterlockedIncrement(&serial));
        m_stop.Reset(CreateEventW(nullptr, TRUE, FALSE, (m_name + L"-stop").c_str()));
        m_held.Reset(CreateEventW(nullptr, TRUE, FALSE, (m_name + L"-held").c_str()));
        m_read.Reset(CreateEventW(nullptr, FALSE, FALSE, (m_name + L"-read").c_str()));
        std::wstring commandLine = L"\"" + program + L"\" " + mode + L" \"" + log + L"\" " + m_name;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (m_stop && m_held && m_read &&
            CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                           &process)) {
            CloseHandle(process.hThread);
            m_process.Reset(process.hProcess);
        }
    }
    ~LogReaderProcess() { Stop(); }
    LogReaderProcess(const LogReaderProcess&) = delete;
    LogReaderProcess& operator=(const LogReaderProcess&) = delete;

    // The reader has the file open (hold) or has read it once (loop).
    bool Reading(DWORD limit = 30000) const {
        if (!m_process) return false;
        const HANDLE either[] = {m_held.Get(), m_process.Get()};
        return WaitForMultipleObjects(2, either, FALSE, limit) == WAIT_OBJECT_0;
    }
    // Waits for the loop's next whole read (one since the last call at
    // least); false once the reader has ended.
    bool NextRead() const {
        if (!m_process) return false;
        const HANDLE either[] = {m_read.Get(), m_process.Get()};
        return WaitForMultipleObjects(2, either, FALSE, INFINITE) == WAIT_OBJECT_0;
    }
    bool Running() const { return m_process && WaitForSingleObject(m_process.Get(), 0) == WAIT_TIMEOUT; }
    // Ends the reader; its exit code (the number of reads, for loop), or -1.
    long Stop() {
        if (!m_process) return -1;
        SetEvent(m_stop.Get());
        if (WaitForSingleObject(m_process.Get(), 30000) != WAIT_OBJECT_0) TerminateProcess(m_process.Get(), 0xDEAD);
        DWORD code = 0;
        GetExitCodeProcess(m_process.Get(), &code);
        return static_cast<long>(code);
    }

private:
    std::wstring m_name;
    WinHandle m_stop, m_held, m_read, m_process;
};
