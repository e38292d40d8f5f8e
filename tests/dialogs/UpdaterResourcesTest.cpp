/*
 * Reads resources out of the running module and checks them: pictures by their leading signature,
 * the icon by loading it, strings by exact text and dialog templates by the fields DialogTemplate
 * parses from them. A picture that is not found arrives as an empty string, so the size check
 * reports its id before any bytes are compared.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "DialogTemplate.h"
#include "UpdateWindowClass.h"

// The updater's own resources, linked into this test program as they are into the updater.
namespace {
HMODULE Self() { return GetModuleHandleW(nullptr); }

std::string ResourceBytes(WORD id, const wchar_t* type) {
    HRSRC found = FindResourceW(Self(), MAKEINTRESOURCEW(id), type);
    if (!found) return {};
    // Resource data has no terminator and may hold zero bytes, so the copy takes its length from
    // SizeofResource.
    auto* data = static_cast<const char*>(LockResource(LoadResource(Self(), found)));
    return std::string(data, SizeofResource(Self(), found));
}
}  // namespace

TEST(UpdaterResourcesTest, PicturesAndTexts) {
    for (WORD id = 129; id <= 135; ++id) {
        std::string png = ResourceBytes(id, L"PNG");
        ASSERT_GT(png.size(), 8u) << id;
        EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << id;
    }
    EXPECT_NE(LoadImageW(Self(), MAKEINTRESOURCEW(128), IMAGE_ICON, 32, 32, 0), nullptr);
    struct Text {
        UINT id;
        const wchar_t* text;
    };
    for (Text t : {Text{136, L"Veltrana Orvane Update"}, Text{149, L"Veltrana Orvane Update"},
                   Text{150, L"Veltrana\u00ae Orvane"}}) {
        // Starts empty, so an id without a string fails the comparison instead of reading leftover
        // characters.
        wchar_t buffer[128] = L"";
        LoadStringW(Self(), t.id, buffer, 128);
        EXPECT_STREQ(buffer, t.text) << t.id;
    }
}

TEST(UpdaterResourcesTest, FrameTemplates) {
    struct Frame {
        WORD id;
        bool appWindow;
        std::vector<WORD> controls;
    };
    for (const Frame& f : {Frame{102, true, {1010, 1011}}, Frame{103, true, {1012, 1013}},
                           Frame{105, true, {1014, 1015}}, Frame{108, false, {1023}}}) {
        auto frame = DialogTemplate::Load(Self(), f.id);
        // Stops the test here, because the checks below dereference the result.
        ASSERT_TRUE(frame) << f.id;
        EXPECT_TRUE(frame->extended) << f.id;
        // Window class names are case-insensitive (the resource compiler writes them in capitals).
        EXPECT_EQ(_wcsicmp(frame->className.c_str(), kUpdateWindowClass), 0) << f.id;
        EXPECT_EQ(frame->face, L"Arial") << f.id;
        EXPECT_EQ(frame->pointSize, 8) << f.id;
        EXPECT_TRUE(frame->style & WS_POPUP) << f.id;
        EXPECT_TRUE(frame->style & WS_VISIBLE) << f.id;
        // Compared in both directions: frame 108 must lack this style and WS_EX_APPWINDOW, while
        // the other frames must have both.
        EXPECT_EQ((frame->style & DS_MODALFRAME) != 0, f.appWindow) << f.id;
        EXPECT_EQ((frame->exStyle & WS_EX_APPWINDOW) != 0, f.appWindow) << f.id;
        EXPECT_EQ(frame->items.size(), f.controls.size()) << f.id;
    }
}
