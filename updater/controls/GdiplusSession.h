#pragma once
#include <windows.h>

#include "GdiplusInclude.h"
#include "WinHandle.h"

// GDI+ for as long as the object lives: started in the constructor, shut
// down in the destructor. A start that fails is logged with its status and
// leaves nothing to shut down; the program then goes on without pictures.
class GdiplusSession {
public:
    // Version 1, no debug callback, background thread and codecs as GDI+ has them.
    GdiplusSession();
    explicit GdiplusSession(const Gdiplus::GdiplusStartupInput& input);
    GdiplusSession(const GdiplusSession&) = delete;
    GdiplusSession& operator=(const GdiplusSession&) = delete;

    bool Started() const { return static_cast<bool>(m_token); }
    Gdiplus::Status StartStatus() const { return m_status; }

private:
    struct Shutdown {
        void operator()(ULONG_PTR token) const { Gdiplus::GdiplusShutdown(token); }
    };
    Gdiplus::Status m_status = Gdiplus::GdiplusNotInitialized;
    HandleOwner<ULONG_PTR, Shutdown> m_token;
};
