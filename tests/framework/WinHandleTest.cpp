#include "WinHandle.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {
bool IsOpen(HANDLE h) {
    DWORD flags = 0;
    return GetHandleInformation(h, &flags) != FALSE;
}

std::wstring TempFolder() {
    wchar_t path[MAX_PATH] = L"";
    GetTempPathW(MAX_PATH, path);
    return path;
}
}  // namespace

TEST(WinHandleTest, KernelHandleIsClosedOnceByItsLastOwner) {
    HANDLE raw = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(raw, nullptr);
    {
        WinHandle first(raw);
        WinHandle second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_TRUE(second);
        EXPECT_EQ(second.Get(), raw);
        EXPECT_TRUE(IsOpen(raw));
    }
    EXPECT_FALSE(IsOpen(raw));
}

// What each kind's creating call gives on failure counts as empty, and is never closed.
TEST(WinHandleTest, FailureValuesCountAsEmpty) {
    EXPECT_FALSE(WinHandle(nullptr));
    EXPECT_FALSE(WinHandle(INVALID_HANDLE_VALUE));
    WIN32_FIND_DATAW found;
    FindHandle missing(FindFirstFileW((TempFolder() + L"no-such-folder\\*").c_str(), &found));
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.Get(), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(FindHandle());
    EXPECT_FALSE(ModuleHandle(LoadLibraryW(L"no-such-library.dll")));
    EXPECT_FALSE(RegistryKey());
}

TEST(WinHandleTest, ReleaseHandsTheHandleOverAndResetClosesTheOld) {
    WinHandle owner(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    HANDLE first = owner.Get();
    owner.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    EXPECT_FALSE(IsOpen(first));
    HANDLE second = owner.Release();
    EXPECT_FALSE(owner);
    EXPECT_TRUE(IsOpen(second));
    CloseHandle(second);
}

TEST(WinHandleTest, ModuleReferenceIsGivenBack) {
    HMODULE loaded = LoadLibraryW(L"winhttp.dll");
    ASSERT_NE(loaded, nullptr);
    { ModuleHandle second(LoadLibraryW(L"winhttp.dll")); }
    EXPECT_EQ(GetModuleHandleW(L"winhttp.dll"), loaded) << "one reference is still held";
    { ModuleHandle last(loaded); }
    EXPECT_EQ(GetModuleHandleW(L"winhttp.dll"), nullptr);
}

TEST(WinHandleTest, RegistryKeyThroughOut) {
    RegistryKey key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, KEY_READ, key.Out()), ERROR_SUCCESS);
    HKEY raw = key.Get();
    key.Reset();
    DWORD count = 0;
    EXPECT_NE(RegQueryInfoKeyW(raw, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
}

TEST(WinHandleTest, GdiObjectsAndDrawingContexts) {
    HBITMAP raw = nullptr;
    {
        WindowDc screen = GetWindowDc(nullptr);
        ASSERT_TRUE(screen);
        MemoryDc memory(CreateCompatibleDC(screen.Get()));
        ASSERT_TRUE(memory);
        GdiHandle<HBITMAP> bitmap(CreateCompatibleBitmap(screen.Get(), 4, 4));
        ASSERT_TRUE(bitmap);
        raw = bitmap.Get();
        BITMAP info{};
        EXPECT_EQ(GetObjectW(raw, sizeof info, &info), static_cast<int>(sizeof info));
    }
    BITMAP info{};
    EXPECT_EQ(GetObjectW(raw, sizeof info, &info), 0);
}

TEST(WinHandleTest, ComPointerReleasesItsReference) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    {
        ComPtr<IUnknown> object;
        ASSERT_TRUE(SUCCEEDED(CreateBindCtx(0, reinterpret_cast<IBindCtx**>(object.Out()))));
        ComPtr<IBindCtx> context;
        EXPECT_TRUE(SUCCEEDED(QueryAs(object, IID_IBindCtx, context)));
        EXPECT_EQ(context->AddRef(), 3u);
        context->Release();
        object.Reset();
        EXPECT_EQ(context->AddRef(), 2u) << "the other owner's reference is gone";
        context->Release();
    }
    ComPtr<IUnknown> empty;
    ComPtr<IBindCtx> none;
    EXPECT_EQ(QueryAs(empty, IID_IBindCtx, none), E_POINTER);
    CoUninitialize();
}
