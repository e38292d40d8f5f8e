#pragma once
#include <mutex>
#include <string>

// A text that the service's callback threads write while the UI thread may
// read it: every access takes a copy under a lock.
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
    std::wstring m_text;
};
