#pragma once
#include <windows.h>

#include "IByteSource.h"
#include "WinHandle.h"

// A package file opened for reading, shared for reading and writing with others.
class WinFileSource : public IByteSource {
public:
    // On failure IsOpen() is false and GetOpenError() holds the system error.
    explicit WinFileSource(const wchar_t* path);
    bool IsOpen() const { return static_cast<bool>(m_file); }
    DWORD GetOpenError() const { return m_openError; }

    uint64_t Size() const override { return m_size; }
    bool Seek(uint64_t offset) override;
    int64_t Read(void* buffer, size_t count) override;

private:
    WinHandle m_file;
    DWORD m_openError = 0;
    uint64_t m_size = 0;
};
