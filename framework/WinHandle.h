#pragma once
#include <objbase.h>
#include <windows.h>

#include <type_traits>
#include <utility>

// The owners of every kind of handle the programs hold: one template, told how
// to give a handle back (Close) and what counts as no handle (Empty). Move
// only; the handle is given back when the owner goes or is reset.

// Empty policies: the value an owner starts with and the test for "none".
struct NullIsEmpty {
    template <class H>
    static H None() {
        return H{};
    }
    template <class H>
    static bool Is(H h) {
        return !h;
    }
};
// Kernel handles: the creating calls give null or INVALID_HANDLE_VALUE on failure.
struct NullOrInvalidIsEmpty : NullIsEmpty {
    static bool Is(HANDLE h) { return !h || h == INVALID_HANDLE_VALUE; }
};
// Find handles: FindFirstFile gives INVALID_HANDLE_VALUE; null is a valid value.
struct InvalidIsEmpty {
    template <class H>
    static H None() {
        return INVALID_HANDLE_VALUE;
    }
    static bool Is(HANDLE h) { return h == INVALID_HANDLE_VALUE; }
};

template <class H, class Close, class Empty = NullIsEmpty>
class HandleOwner {
public:
    HandleOwner() = default;
    explicit HandleOwner(H h, Close close = Close()) : m_h(h), m_close(std::move(close)) {}
    ~HandleOwner() { Reset(); }
    HandleOwner(const HandleOwner&) = delete;
    HandleOwner& operator=(const HandleOwner&) = delete;
    HandleOwner(HandleOwner&& other) noexcept : m_h(other.Detach()), m_close(std::move(other.m_close)) {}
    HandleOwner& operator=(HandleOwner&& other) noexcept {
        if (this != &other) {
            Reset(other.Detach());
            m_close = std::move(other.m_close);
        }
        return *this;
    }

    H Get() const { return m_h; }
    explicit operator bool() const { return !Empty::Is(m_h); }
    H operator->() const requires std::is_pointer_v<H> { return m_h; }
    void Reset(H h = Empty::template None<H>()) {
        // Out of the owner before it is given back: giving back a COM object
        // may run code that looks at its owner again.
        const H old = std::exchange(m_h, h);
        if (!Empty::Is(old)) m_close(old);
    }
    // Hands the handle over without giving it back: the caller owns it now
    // and the owner is empty. (Not Release: on a COM pointer that frees.)
    H Detach() { return std::exchange(m_h, Empty::template None<H>()); }
    // For functions that give a new handle through a pointer; drops the old one first.
    H* Out() {
        Reset();
        return &m_h;
    }

private:
    H m_h = Empty::template None<H>();
    [[no_unique_address]] Close m_close;
};

// How each kind is given back.
struct CloseKernelHandle {
    void operator()(HANDLE h) const { CloseHandle(h); }
};
struct CloseFindHandle {
    void operator()(HANDLE h) const { FindClose(h); }
};
struct FreeModule {
    void operator()(HMODULE h) const { FreeLibrary(h); }
};
struct CloseRegistryKey {
    void operator()(HKEY h) const { RegCloseKey(h); }
};
struct DeleteGdiObject {
    void operator()(HGDIOBJ h) const { DeleteObject(h); }
};
struct DeleteMemoryDc {
    void operator()(HDC h) const { DeleteDC(h); }
};
// A window's drawing context goes back to the window it came from.
struct ReleaseWindowDc {
    HWND window = nullptr;
    void operator()(HDC h) const { ReleaseDC(window, h); }
};
struct FreeGlobalMemory {
    void operator()(HGLOBAL h) const { GlobalFree(h); }
};
// Through the interface it is held by: an object with several interfaces
// has an IUnknown in each, and which one a conversion would pick is ambiguous.
template <class T>
struct ReleaseInterface {
    void operator()(T* p) const { p->Release(); }
};

using WinHandle = HandleOwner<HANDLE, CloseKernelHandle, NullOrInvalidIsEmpty>;
using FindHandle = HandleOwner<HANDLE, CloseFindHandle, InvalidIsEmpty>;
using ModuleHandle = HandleOwner<HMODULE, FreeModule>;
using RegistryKey = HandleOwner<HKEY, CloseRegistryKey>;
// Keeps the object's own type (HBITMAP, HFONT, HBRUSH...).
template <class T = HGDIOBJ>
using GdiHandle = HandleOwner<T, DeleteGdiObject>;
using MemoryDc = HandleOwner<HDC, DeleteMemoryDc>;
using GlobalMemory = HandleOwner<HGLOBAL, FreeGlobalMemory>;
using WindowDc = HandleOwner<HDC, ReleaseWindowDc>;
// One reference to a COM object (or to an object counted the same way).
template <class T>
using ComPtr = HandleOwner<T*, ReleaseInterface<T>>;

// A reference of its own to an object someone else holds.
template <class T>
ComPtr<T> NewReference(T* p) {
    if (p) p->AddRef();
    return ComPtr<T>(p);
}

inline WindowDc GetWindowDc(HWND window) { return WindowDc(GetDC(window), ReleaseWindowDc{window}); }

// The interface id is given: not every SDK header declares one for __uuidof.
template <class T, class U>
HRESULT QueryAs(const ComPtr<T>& from, REFIID iid, ComPtr<U>& to) {
    if (!from) return E_POINTER;
    return from->QueryInterface(iid, reinterpret_cast<void**>(to.Out()));
}
