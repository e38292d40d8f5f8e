#pragma once
#include <memory>

#include "GdiplusInclude.h"
#include "WinHandle.h"

// A GDI+ image loaded from a "PNG" resource, together with the memory block and
// the stream it reads from: GDI+ may read the stream for as long as the image
// lives, so all three go together, the image first.
class PngImage {
public:
    PngImage() = default;
    PngImage(PngImage&&) noexcept = default;
    PngImage& operator=(PngImage&& other) noexcept;
    ~PngImage() { Reset(); }

    // True when an image was created (it may still carry a failed status).
    explicit operator bool() const { return m_image != nullptr; }
    Gdiplus::Image* Get() const { return m_image.get(); }
    Gdiplus::Image* operator->() const { return m_image.get(); }
    // Nothing held at all: no image, no stream, no memory block.
    bool Empty() const { return !m_image && !m_stream && !m_block; }
    void Reset();

private:
    friend PngImage LoadPngResource(WORD id, HMODULE module);

    // Declared in the order of creation, so destruction frees the image first.
    GlobalMemory m_block;
    ComPtr<IStream> m_stream;
    std::unique_ptr<Gdiplus::Image> m_image;
};

// Loads the resource of type "PNG" with that id from the module (null: the
// program's own). Failure (empty result) when the resource is missing, empty or
// unreadable, or no stream can be made. Bytes that are not a PNG still give an
// image, whose width and height read as 0.
PngImage LoadPngResource(WORD id, HMODULE module = nullptr);
