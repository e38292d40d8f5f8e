#pragma once
#include <ole2.h>

// OLE on the calling thread for the lifetime of the object: the in-place
// activation of ActiveX controls needs it, not only COM. Only a successful
// initialisation is undone.
class OleApartment {
public:
    OleApartment() : m_hr(OleInitialize(nullptr)) {}
    ~OleApartment() {
        if (SUCCEEDED(m_hr)) OleUninitialize();
    }
    OleApartment(const OleApartment&) = delete;
    OleApartment& operator=(const OleApartment&) = delete;

    HRESULT Result() const { return m_hr; }

private:
    HRESULT m_hr;
};
