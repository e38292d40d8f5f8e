#pragma once
#include <oleauto.h>

// Owns a VARIANT and whatever it holds.
class ComVariant {
public:
    ComVariant() { VariantInit(&m_v); }
    ~ComVariant() { VariantClear(&m_v); }
    ComVariant(const ComVariant&) = delete;
    ComVariant& operator=(const ComVariant&) = delete;

    const VARIANT& Get() const { return m_v; }
    // For functions that fill in a VARIANT; clears the old content first.
    VARIANT* Out() {
        VariantClear(&m_v);
        return &m_v;
    }

private:
    VARIANT m_v;
};
