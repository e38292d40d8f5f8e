#pragma once
// gdiplus.h needs the COM and window declarations first.
#include <objidl.h>
#include <windows.h>

#include <gdiplus.h>

#include <string>
#include <vector>

// Saves a picture as a PNG file through GDI+'s own encoder; false when GDI+
// has no PNG encoder or the file cannot be written.
inline bool SaveAsPng(Gdiplus::Image& image, const std::wstring& path) {
    UINT count = 0, size = 0;
    if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || size == 0) return false;
    std::vector<BYTE> buffer(size);
    auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    if (Gdiplus::GetImageEncoders(count, size, encoders) != Gdiplus::Ok) return false;
    for (UINT i = 0; i < count; ++i)
        if (std::wstring(encoders[i].MimeType) == L"image/png")
            return image.Save(path.c_str(), &encoders[i].Clsid, nullptr) == Gdiplus::Ok;
    return false;
}
