#pragma once
#include <mutex>
#include <string>

// A process-wide text that the UI thread, the workers and the service's
// callback threads read and write: every access takes a copy under a lock.
// The text is never freed: a service that ignored a stop may still call back
// while the program's static objects are destroyed at its end.
class SharedString {
public:
    std::wstring Get() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_text;
    }
    void Set(const std::wstring& text) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_text = text;
    }

private:
    mutable std::mutex m_lock;
    std::wstring& m_text = *new std::wstring;
};
