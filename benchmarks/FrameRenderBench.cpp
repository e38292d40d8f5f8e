// Cost of one Render() of the largest frame (524 x 342): the frame is created
// as a popup of this program and rendered over and over; prints the median
// and the mean time of one render.
//   FrameRenderBench.exe [RENDERS]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <vector>

#include "BenchSupport.h"
#include "CVRUpdateDlgVerInfo.h"
#include "GdiplusInclude.h"
#include "UpdateWindowClass.h"

namespace {
class TimedFrame : public CVRUpdateDlgVerInfo {
public:
    using CVRUpdateDlgVerInfo::CVRUpdateDlgVerInfo;
    void RenderOnce() { Render(); }
    SIZE Size() const {
        RECT r{};
        GetWindowRect(m_hWnd, &r);
        return {r.right - r.left, r.bottom - r.top};
    }
};
}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int renders = argc > 1 ? std::max(1, _wtoi(argv[1])) : 500;
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
    RegisterUpdateWindowClass(GetModuleHandleW(nullptr));
    int status = 1;
    {
        TimedFrame frame;
        if (frame.Create(nullptr)) {
            const SIZE size = frame.Size();
            std::vector<double> times;
            times.reserve(static_cast<size_t>(renders));
            for (int i = 0; i < renders; ++i) {
                const double start = bench::Seconds();
                frame.RenderOnce();
                times.push_back(bench::Seconds() - start);
            }
            double total = 0;
            for (double t : times) total += t;
            std::sort(times.begin(), times.end());
            std::printf("size=%ldx%ld renders=%d median_ms=%.3f mean_ms=%.3f min_ms=%.3f max_ms=%.3f\n", size.cx,
                        size.cy, renders, times[times.size() / 2] * 1e3, total / renders * 1e3, times.front() * 1e3,
                        times.back() * 1e3);
            status = 0;
        } else {
            std::printf("the frame could not be created\n");
        }
    }
    Gdiplus::GdiplusShutdown(token);
    return status;
}
