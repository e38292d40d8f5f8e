// Cost of one Render() of the largest frame (524 x 342): the frame is created
// as a popup of this program and rendered over and over; prints the median
// and the mean time of one render, then the same for two steps done alone:
// drawing the skin through GDI+ into a fresh 32-bit surface (what a render
// would cost without the skin drawn once), and handing a ready surface to
// UpdateLayeredWindow; and the ratio of a render to the bare update.
//   FrameRenderBench.exe [RENDERS]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <vector>

#include "BenchSupport.h"
#include "CVRUpdateDlgVerInfo.h"
#include "DibSurface.h"
#include "GdiplusInclude.h"
#include "OleApartment.h"
#include "UpdateWindowClass.h"

namespace {
struct Figures {
    double median, mean, min, max;
};

template <class Work>
Figures Time(int runs, Work work) {
    std::vector<double> times;
    times.reserve(static_cast<size_t>(runs));
    for (int i = 0; i < runs; ++i) {
        const double start = bench::Seconds();
        work();
        times.push_back(bench::Seconds() - start);
    }
    double total = 0;
    for (double t : times) total += t;
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2] * 1e3, total / runs * 1e3, times.front() * 1e3, times.back() * 1e3};
}

void Print(const char* what, const Figures& f) {
    std::printf("%s median_ms=%.3f mean_ms=%.3f min_ms=%.3f max_ms=%.3f\n", what, f.median, f.mean, f.min, f.max);
}

class TimedFrame : public CVRUpdateDlgVerInfo {
public:
    using CVRUpdateDlgVerInfo::CVRUpdateDlgVerInfo;
    void RenderOnce() { Render(); }
    // The same without the close button and the title.
    void RenderBare() {
        std::vector<CTRSWnd*> controls;
        controls.swap(renderList);
        Render();
        controls.swap(renderList);
    }
    Gdiplus::Image* Skin() const { return skinImage.Get(); }
    BLENDFUNCTION* Blend() { return &blend; }
    SIZE Size() const {
        RECT r{};
        GetWindowRect(m_hWnd, &r);
        return {r.right - r.left, r.bottom - r.top};
    }
};
}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int renders = argc > 1 ? std::max(1, _wtoi(argv[1])) : 500;
    // As the program has it: the inner dialog's browser is made in place.
    const OleApartment ole;
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
    RegisterUpdateWindowClass(GetModuleHandleW(nullptr));
    int status = 1;
    {
        TimedFrame frame(nullptr);
        if (frame.Create(nullptr)) {
            const SIZE size = frame.Size();
            std::printf("size=%ldx%ld renders=%d\n", size.cx, size.cy, renders);
            const Figures render = Time(renders, [&] { frame.RenderOnce(); });
            Print("Render()", render);
            Print("Render() without the frame's controls", Time(renders, [&] { frame.RenderBare(); }));
            HWND window = frame.GetSafeHwnd();
            HDC windowDC = GetDC(window);
            Print("skin drawn by GDI+ into a fresh surface", Time(renders, [&] {
                      DibSurface surface(size.cx, size.cy, windowDC);
                      Gdiplus::Graphics graphics(surface.Dc());
                      graphics.SetSmoothingMode(Gdiplus::SmoothingModeNone);
                      graphics.DrawImage(frame.Skin(), 0, 0, size.cx, size.cy);
                  }));
            DibSurface ready(size.cx, size.cy, windowDC);
            {
                Gdiplus::Graphics graphics(ready.Dc());
                graphics.DrawImage(frame.Skin(), 0, 0, size.cx, size.cy);
            }
            RECT r{};
            GetWindowRect(window, &r);
            const Figures bare = Time(renders, [&] {
                POINT destination{r.left, r.top}, source{0, 0};
                SIZE layered = size;
                UpdateLayeredWindow(window, windowDC, &destination, &layered, ready.Dc(), &source, 0, frame.Blend(),
                                    ULW_ALPHA);
            });
            Print("UpdateLayeredWindow of a ready surface", bare);
            // Both measured in this run, so the machine's load weighs alike.
            std::printf("Render()/UpdateLayeredWindow median_ratio=%.2f\n", render.median / bare.median);
            // The two alternating, render after update, so that a load on the
            // machine weighs on both alike: the median of the pairs' ratios.
            std::vector<double> ratios;
            for (int i = 0; i < renders; ++i) {
                double start = bench::Seconds();
                POINT destination{r.left, r.top}, source{0, 0};
                SIZE layered = size;
                UpdateLayeredWindow(window, windowDC, &destination, &layered, ready.Dc(), &source, 0, frame.Blend(),
                                    ULW_ALPHA);
                const double update = bench::Seconds() - start;
                start = bench::Seconds();
                frame.RenderOnce();
                ratios.push_back((bench::Seconds() - start) / update);
            }
            std::sort(ratios.begin(), ratios.end());
            std::printf("Render()/UpdateLayeredWindow alternating median_ratio=%.2f\n", ratios[ratios.size() / 2]);
            ReleaseDC(window, windowDC);
            status = 0;
        } else {
            std::printf("the frame could not be created\n");
        }
    }
    Gdiplus::GdiplusShutdown(token);
    return status;
}
