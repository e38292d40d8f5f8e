/*
 * Builds a memory context with a 32-bit pixel buffer selected into it, and releases the selection
 * before either is deleted.
 */
#include "DibSurface.h"

DibSurface::DibSurface(int width, int height, HDC reference) : m_width(width), m_height(height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    m_dc.Reset(CreateCompatibleDC(reference));
    m_bitmap.Reset(CreateDIBSection(m_dc.Get(), &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&m_bits), nullptr, 0));
    // m_old stays null unless both exist; Ok() and the destructor rely on that.
    if (m_dc && m_bitmap) m_old = SelectObject(m_dc.Get(), m_bitmap.Get());
}

DibSurface::~DibSurface() {
    // The bitmap can only be deleted once no context holds it.
    if (m_old) SelectObject(m_dc.Get(), m_old);
    m_dc.Reset();
}
