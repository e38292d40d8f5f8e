/*
 * Makes real system objects, hands them to owning wrappers and then asks Windows whether the
 * objects still exist, so a missing or early release shows up as a failed query. A raw copy of the
 * handle is usually kept outside the owner's scope for that question. The COM tests read reference
 * counts instead, from a bind context and from a fake object that records its AddRef and Release
 * calls.
 */
#include "WinHandle.h"

#include <oleidl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {
// GetHandleInformation fails on a closed handle. Ask before anything else opens a handle, because
// Windows may give the same value out again.
bool IsOpen(HANDLE h) {
    DWORD flags = 0;
    return GetHandleInformation(h, &flags) != FALSE;
}

// The path GetTempPathW writes ends in a backslash, so callers append a name directly.
std::wstring TempFolder() {
    wchar_t path[MAX_PATH] = L"";
    GetTempPathW(MAX_PATH, path);
    return path;
}

// An object with two interfaces, each with an IUnknown of its own (as a
// control site has): it counts the references it is given and taken, and
// how often its last one goes. It lives on the test's stack.
class TwoInterfaces final : public IPersist, public IOleWindow {
public:
    int addRefs = 0, releases = 0, lastReleases = 0;

    STDMETHODIMP QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        // Refusing every interface means that references to this object can be gained through
        // AddRef alone.
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override {
        ++addRefs;
        return static_cast<ULONG>(++m_refs);
    }
    STDMETHODIMP_(ULONG) Release() override {
        ++releases;
        // Nothing is deleted at zero, since the object is on the stack. The counter stands in for
        // the destruction a heap object would go through.
        if (--m_refs == 0) ++lastReleases;
        return static_cast<ULONG>(m_refs);
    }
    STDMETHODIMP GetClassID(CLSID* id) override {
        *id = CLSID_NULL;
        return S_OK;
    }
    STDMETHODIMP GetWindow(HWND* window) override {
        *window = nullptr;
        return E_FAIL;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

private:
    // Starts at 1 for the reference that the first ComPtr built from the address takes over.
    LONG m_refs = 1;
};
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
    // An empty FindHandle still returns INVALID_HANDLE_VALUE here, so callers must test the owner
    // itself and not compare Get() with null.
    EXPECT_EQ(missing.Get(), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(FindHandle());
    EXPECT_FALSE(ModuleHandle(LoadLibraryW(L"no-such-library.dll")));
    EXPECT_FALSE(RegistryKey());
}

TEST(WinHandleTest, DetachHandsTheHandleOverAndResetClosesTheOld) {
    WinHandle owner(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    HANDLE first = owner.Get();
    // The new event exists before the old one is closed, so the two values differ and the next
    // check can't see a reused handle.
    owner.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    EXPECT_FALSE(IsOpen(first));
    HANDLE second = owner.Detach();
    EXPECT_FALSE(owner);
    EXPECT_TRUE(IsOpen(second));
    // After Detach no owner closes this event, so the test must.
    CloseHandle(second);
}

TEST(WinHandleTest, ModuleReferenceIsGivenBack) {
    // The loader counts references per module: loading it again yields the same handle and one
    // more reference.
    HMODULE loaded = LoadLibraryW(L"winhttp.dll");
    ASSERT_NE(loaded, nullptr);
    { ModuleHandle second(LoadLibraryW(L"winhttp.dll")); }
    EXPECT_EQ(GetModuleHandleW(L"winhttp.dll"), loaded) << "one reference is still held";
    { ModuleHandle last(loaded); }
    // Holds only while nothing else in the test process keeps winhttp.dll loaded.
    EXPECT_EQ(GetModuleHandleW(L"winhttp.dll"), nullptr);
}

TEST(WinHandleTest, RegistryKeyThroughOut) {
    RegistryKey key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, KEY_READ, key.Out()), ERROR_SUCCESS);
    // Copied before Reset, so that the closed key can still be tried below.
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
    // GetObjectW returns the number of bytes it wrote, and 0 once the bitmap has been deleted.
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
        // One reference each for object and context, plus this one, makes 3. After the Release and
        // object.Reset() one is left, so the next AddRef returns 2.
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

// Held as the object itself or as either interface, each owner gives back
// its one reference once, through the pointer it holds; moving, detaching
// and empty owners give back nothing, and the last reference goes once.
TEST(WinHandleTest, ComPointerReleasesOnceThroughItsInterface) {
    TwoInterfaces fake;
    {
        ComPtr<TwoInterfaces> object(&fake);
        ComPtr<IPersist> first = NewReference<IPersist>(object.Get());
        ComPtr<IOleWindow> second = NewReference<IOleWindow>(object.Get());
        EXPECT_EQ(fake.addRefs, 2);
        // The IOleWindow part lies at another address than the IPersist part, so the owner must
        // hold the converted pointer.
        EXPECT_EQ(static_cast<void*>(second.Get()), static_cast<void*>(static_cast<IOleWindow*>(object.Get())));

        ComPtr<IOleWindow> moved(std::move(second));
        EXPECT_FALSE(second);
        EXPECT_EQ(fake.releases, 0);
        first.Reset();
        EXPECT_EQ(fake.releases, 1);
        first.Reset();
        EXPECT_EQ(fake.releases, 1) << "an empty owner gives back nothing";

        IOleWindow* kept = moved.Detach();
        EXPECT_EQ(fake.releases, 1) << "detached, not released";
        // Adopting adds no reference. The count went 1, 3, then 2 after first.Reset(); adopted and
        // object take it to 0 at the block's end.
        ComPtr<IOleWindow> adopted(kept);
        EXPECT_EQ(fake.lastReleases, 0);
    }
    EXPECT_EQ(fake.releases, 3);
    EXPECT_EQ(fake.lastReleases, 1);
    EXPECT_EQ(fake.addRefs, 2);
    EXPECT_FALSE(NewReference<IPersist>(nullptr));
}
