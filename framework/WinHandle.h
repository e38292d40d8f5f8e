#pragma once
#include <windows.h>

#include <utility>

// Owns a kernel handle; both null and INVALID_HANDLE_VALUE mean "none".
class WinHandle {
public:
    WinHandle() = default;
    explicit WinHandle(HANDLE h) : m_h(h) {}
    ~WinHandle() { Reset(); }
    WinHandle(const WinHandle&) = delete;
    WinHandle& operator=(const WinHandle&) = delete;
    WinHandle(WinHandle&& other) noexcept : m_h(std::exchange(other.m_h, nullptr)) {}
    WinHandle& operator=(WinHandle&& other) noexcept {
        if (this != &other) Reset(std::exchange(other.m_h, nullptr));
        return *this;
    }

    HANDLE Get() const { return m_h; }
    explicit operator bool() const { return m_h && m_h != INVALID_HANDLE_VALUE; }
    void Reset(HANDLE h = nullptr) {
        if (*this) CloseHandle(m_h);
        m_h = h;
    }

private:
    HANDLE m_h = nullptr;
};
