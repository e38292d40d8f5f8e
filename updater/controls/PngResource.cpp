#include "PngResource.h"

#include <cstring>

PngImage& PngImage::operator=(PngImage&& other) noexcept {
    if (this != &other) {
        Reset();
        m_block = std::move(other.m_block);
        m_stream = std::move(other.m_stream);
        m_image = std::move(other.m_image);
    }
    return *this;
}

void PngImage::Reset() {
    // The image may read the stream until it is gone, and the stream the block.
    m_image.reset();
    m_stream.Reset();
    m_block.Reset();
}

PngImage LoadPngResource(WORD id, HMODULE module) {
    PngImage result;
    HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(id), L"PNG");
    if (!info) return result;
    const DWORD size = SizeofResource(module, info);
    HGLOBAL loaded = LoadResource(module, info);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes || size == 0) return result;

    // A copy of our own: the stream must be over movable global memory.
    GlobalMemory block(GlobalAlloc(GMEM_MOVEABLE, size));
    if (!block) return result;
    void* target = GlobalLock(block.Get());
    if (!target) return result;
    std::memcpy(target, bytes, size);
    GlobalUnlock(block.Get());

    ComPtr<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(block.Get(), FALSE, stream.Out())) || !stream) return result;

    std::unique_ptr<Gdiplus::Image> image(new Gdiplus::Image(stream.Get()));
    if (!image) return result;
    result.m_block = std::move(block);
    result.m_stream = std::move(stream);
    result.m_image = std::move(image);
    return result;
}
