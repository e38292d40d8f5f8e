// Cost of painting one text static of the inner dialogs (CCustomStatic, styled
// as the dialogs style it, over a skin piece): a paint after its text changed
// (background copied, text drawn, surface shown) and an unchanged repaint
// (the composed surface copied). Prints medians and means in microseconds.
//   TextStaticBench.exe [PAINTS]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <vector>

#include "BenchSupport.h"
#include "CCustomStatic.h"
#include "DibSurface.h"
#include "DpiSize.h"
#include "GdiplusInclude.h"

namespace {
struct Figures {
    double median, mean;
};

template <class Work>
Figures Time(int runs, Work work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double start = bench::Seconds();
        work(i);
        times.push_back(bench::Seconds() - start);
    }
    double total = 0;
    for (double t : times) total += t;
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2] * 1e6, total / runs * 1e6};
}

// Paints now, as the window's paint message would.
void PaintNow(HWND window) {
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    GdiFlush();
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int paints = argc > 1 ? std::max(1, _wtoi(argv[1])) : 2000;
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
    int status = 1;
    {
        HWND parent = CreateWindowExW(0, L"STATIC", L"bench", WS_POPUP | WS_VISIBLE, 100, 100, 400, 120, nullptr,
                                      nullptr, GetModuleHandleW(nullptr), nullptr);
        HWND child = CreateWindowExW(0, L"STATIC", L"Checking for updates...", WS_CHILD | WS_VISIBLE, 20, 30, 255, 18,
                                     parent, nullptr, GetModuleHandleW(nullptr), nullptr);
        DibSurface skin(420, 242);
        CCustomStatic text;
        if (parent && child && skin.Ok() && text.Attach(child)) {
            std::fill(skin.Bits(), skin.Bits() + 420 * 242, 0xF7F7F8u);
            text.fontStyle = Gdiplus::FontStyleBold;
            text.SetFontFamily(L"Arial");
            text.textColor = 0xFF727272;
            text.emSize = DpiIndependentPoints(8.0f);
            text.backgroundMode = true;
            text.SetBackground(skin.Dc(), {91, 82});
            PaintNow(child);
            const wchar_t* texts[] = {L"Checking for updates...", L"There are no updates available at this time."};
            const Figures changed = Time(paints, [&](int i) {
                text.SetText(texts[i % 2]);
                PaintNow(child);
            });
            const Figures unchanged = Time(paints, [&](int) { PaintNow(child); });
            std::printf("paints=%d size=255x18\n", paints);
            std::printf("paint after a text change median_us=%.1f mean_us=%.1f\n", changed.median, changed.mean);
            std::printf("unchanged repaint median_us=%.1f mean_us=%.1f\n", unchanged.median, unchanged.mean);
            status = 0;
        } else {
            std::printf("the static could not be made\n");
        }
        text.Detach();
        if (parent) DestroyWindow(parent);
    }
    Gdiplus::GdiplusShutdown(token);
    return status;
}
