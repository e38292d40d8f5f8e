#pragma once
#include <oleauto.h>

#include <string>
#include <string_view>
#include <utility>

// Owns a BSTR. Null after a failed allocation (an empty text is never null).
class ComBstr {
public:
    ComBstr() = default;
    explicit ComBstr(std::wstring_view text) {
        // A BSTR counts its length in bytes in 32 bits; a longer text stays null.
        if (text.size() <= kMaxLength) m_b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    }
    ~ComBstr() { Reset(); }
    ComBstr(const ComBstr&) = delete;
    ComBstr& operator=(const ComBstr&) = delete;

    BSTR Get() const { return m_b; }
    explicit operator bool() const { return m_b != nullptr; }
    BSTR* Out() {
        Reset();
        return &m_b;
    }
    void Reset() {
        if (BSTR b = std::exchange(m_b, nullptr)) SysFreeString(b);
    }
    // May throw std::bad_alloc like any std::wstring.
    std::wstring Text() const { return m_b ? std::wstring(m_b, SysStringLen(m_b)) : std::wstring(); }

    static constexpr size_t kMaxLength = 0x7FFFFFF0u / sizeof(wchar_t);

private:
    BSTR m_b = nullptr;
};
