#pragma once
#include <objbase.h>

// COM on the calling thread, apartment-threaded, for the lifetime of the
// object. Only a successful initialisation is undone: a thread that already
// runs in the multithreaded apartment keeps it.
class ComApartment {
public:
    ComApartment() : m_hr(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComApartment() {
        if (SUCCEEDED(m_hr)) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    HRESULT Result() const { return m_hr; }

private:
    HRESULT m_hr;
};
