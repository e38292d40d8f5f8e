/*
 * Lets a test run a frame modally on its own thread while a second thread plays the user, and
 * turns screen areas and PNG resources into pixel arrays that can be compared. RunFrameThread
 * starts the second thread, whose Driver polls the atomic window handle the frame publishes, sends
 * work to the frame's thread and injects real input. Captures are rows of 32-bit pixels, top row
 * first.
 */
#include "FrameTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "../../testing/MouseClick.h"
#include "../../testing/PngFile.h"
#include "../../testing/WindowFront.h"
#include "GdiplusInclude.h"
#include "OleApartment.h"
#include "PngResource.h"

namespace frametest {
namespace {
// OLE on the frames' thread for the whole run, as the updater has it from its
// start-up: the new-version dialog's browser is made in place.
class OleEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        m_ole.emplace();
        ASSERT_TRUE(SUCCEEDED(m_ole->Result()));
    }
    void TearDown() override { m_ole.reset(); }

private:
    // Optional, because the environment object is built during static initialisation and OLE
    // should start only in SetUp.
    std::optional<OleApartment> m_ole;
};

// Registered before gtest_main runs the tests.
const auto* const kOleEnvironment = ::testing::AddGlobalTestEnvironment(new OleEnvironment);
}  // namespace

HWND Driver::WaitForFrame() {
    for (int i = 0; i < 1200; ++i) {
        // The handle is published before the frame is shown, so visibility is checked too; 1200
        // polls 50 ms apart make the minute.
        if (HWND window = m_window.load(); window && IsWindowVisible(window)) return window;
        Sleep(50);
    }
    return nullptr;
}

void Driver::OnUi(const std::function<void()>& work) {
    // Without a window the work is dropped, and Ask then returns a value-initialised answer.
    if (HWND window = m_window.load()) {
        auto copy = work;
        // SendMessageW returns only after the frame's thread has run the work, so a pointer to the
        // local copy stays valid.
        SendMessageW(window, kRunOnUi, 0, reinterpret_cast<LPARAM>(&copy));
    }
}

bool Driver::WaitUntil(const std::function<bool()>& condition, DWORD milliseconds) {
    const ULONGLONG end = GetTickCount64() + milliseconds;
    // The condition is tested at least once, even with a time-out of 0.
    do {
        if (Ask<bool>(condition)) return true;
        Sleep(20);
    } while (GetTickCount64() < end);
    return false;
}

void Driver::Settle(DWORD milliseconds) {
    Sleep(milliseconds);
    // Empty work still waits until the frame's thread is free to take a message.
    OnUi([] {});
}

void Driver::MoveMouse(int x, int y) { mouseclick::MoveTo(x, y); }

namespace {
void KeyEvent(WORD key, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &input, sizeof input);
}
}  // namespace

void Driver::LeftDown() { mouseclick::LeftDown(); }

void Driver::LeftUp() { mouseclick::LeftUp(); }

void Driver::Key(WORD key, bool withAlt) {
    // Alt goes down first and comes up last, so the key arrives as an Alt combination.
    if (withAlt) KeyEvent(VK_MENU, false);
    KeyEvent(key, false);
    KeyEvent(key, true);
    if (withAlt) KeyEvent(VK_MENU, true);
}

void RunFrameThread(const std::atomic<HWND>& window, const std::function<void(Driver&)>& script,
                    const std::function<INT_PTR()>& run, INT_PTR& result) {
    std::thread driver([&] {
        Driver d(window);
        script(d);
        // Whatever the script did, the run must end.
        for (int i = 0; i < 100; ++i) {
            HWND w = window.load();
            if (!w || !IsWindow(w)) break;
            // Posted, not sent, so a busy frame cannot block this thread; up to 100 tries, 100 ms
            // apart.
            PostMessageW(w, UM_FRAME_CANCEL, 0, 0);
            Sleep(100);
        }
    });
    result = run();
    driver.join();
}

RECT WindowRect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

POINT TopLeft(HWND window) {
    const RECT r = WindowRect(window);
    return {r.left, r.top};
}

Capture CaptureScreen(const RECT& area) {
    Capture capture;
    capture.width = area.right - area.left;
    capture.height = area.bottom - area.top;
    capture.pixels = windowfront::ScreenPixels(area);
    // Black pixels keep At() within bounds when the screen gave none.
    if (capture.pixels.empty()) capture.pixels.assign(static_cast<size_t>(capture.width) * capture.height, 0);
    return capture;
}

Capture CaptureFrame(HWND frame, HWND inner) {
    const RECT area = WindowRect(frame);
    if (inner) {
        windowfront::BringToFront(inner);
        windowfront::WaitUntilDrawn(inner, area);
    }
    return CaptureScreen(area);
}

bool SavePng(const Capture& capture, const std::wstring& path) {
    // The bitmap uses the capture's memory directly, with a stride of 4 bytes a pixel: 1680 for a
    // width of 420.
    Gdiplus::Bitmap bitmap(capture.width, capture.height, capture.width * 4, PixelFormat32bppRGB,
                           reinterpret_cast<BYTE*>(const_cast<uint32_t*>(capture.pixels.data())));
    return SaveAsPng(bitmap, path);
}

Capture DecodePngResource(WORD id) {
    Capture capture;
    PngImage image = LoadPngResource(id);
    if (!image) return capture;
    capture.width = static_cast<int>(image->GetWidth());
    capture.height = static_cast<int>(image->GetHeight());
    Gdiplus::Bitmap bitmap(capture.width, capture.height, PixelFormat32bppARGB);
    {
        Gdiplus::Graphics graphics(&bitmap);
        // Copies alpha and colour as they are instead of blending them with the empty bitmap.
        graphics.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
        graphics.DrawImage(image.Get(), 0, 0, capture.width, capture.height);
    }
    capture.pixels.resize(static_cast<size_t>(capture.width) * capture.height);
    for (int y = 0; y < capture.height; ++y)
        for (int x = 0; x < capture.width; ++x) {
            Gdiplus::Color color;
            bitmap.GetPixel(x, y, &color);
            capture.pixels[static_cast<size_t>(y) * capture.width + x] = color.GetValue();
        }
    return capture;
}

std::wstring ScreenshotFolder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    // Keeps the last separator: "C:\t\a.exe" becomes "C:\t\".
    folder.resize(folder.find_last_of(L"\\/") + 1);
    folder += L"screenshots";
    // An existing folder makes this call fail, which does no harm.
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

}  // namespace frametest
