#pragma once
#include <objbase.h>

#include <utility>

// Owns one reference to a COM object.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { Reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            Reset();
            m_p = std::exchange(other.m_p, nullptr);
        }
        return *this;
    }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // For functions that hand out a new reference; drops the old one first.
    T** Out() {
        Reset();
        return &m_p;
    }
    void Reset() {
        if (T* p = std::exchange(m_p, nullptr)) p->Release();
    }

    // The interface id is given: not every SDK header declares one for __uuidof.
    template <class U>
    HRESULT As(REFIID iid, ComPtr<U>& other) const {
        if (!m_p) return E_POINTER;
        return m_p->QueryInterface(iid, reinterpret_cast<void**>(other.Out()));
    }

private:
    T* m_p = nullptr;
};
