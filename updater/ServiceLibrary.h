#pragma once
#include <windows.h>

#include <string>
#include <utility>

// One of the updater service's libraries while its names are looked up:
// freed again unless every name was found.
class ServiceLibrary {
public:
    explicit ServiceLibrary(const std::wstring& path) : m_module(LoadLibraryW(path.c_str())) {}
    ~ServiceLibrary() {
        if (m_module) FreeLibrary(m_module);
    }
    ServiceLibrary(const ServiceLibrary&) = delete;
    ServiceLibrary& operator=(const ServiceLibrary&) = delete;

    explicit operator bool() const { return m_module != nullptr; }

    template <typename Fn>
    bool Find(const char* name, Fn& entry) {
        entry = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m_module, name)));
        return entry != nullptr;
    }
    HMODULE Release() { return std::exchange(m_module, nullptr); }

private:
    HMODULE m_module;
};
