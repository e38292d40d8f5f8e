#pragma once
#include <windows.h>

#include <cstdint>

#include "WinHandle.h"

// A memory drawing context over a top-down 32-bit DIB section whose pixels
// can be read directly; all zero (fully transparent) when made.
class DibSurface {
public:
    // reference: the context the memory context is made compatible with
    // (null: the screen).
    DibSurface(int width, int height, HDC reference = nullptr);
    ~DibSurface();
    DibSurface(const DibSurface&) = delete;
    DibSurface& operator=(const DibSurface&) = delete;

    bool Ok() const { return m_old != nullptr && m_bits != nullptr; }
    HDC Dc() const { return m_dc.Get(); }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    uint32_t* Bits() const { return m_bits; }
    uint32_t& At(int x, int y) { return m_bits[static_cast<size_t>(y) * m_width + x]; }

private:
    int m_width;
    int m_height;
    // Declared so that the bitmap is deleted after the context lets go of it.
    GdiHandle<HBITMAP> m_bitmap;
    MemoryDc m_dc;
    HGDIOBJ m_old = nullptr;
    uint32_t* m_bits = nullptr;
};
