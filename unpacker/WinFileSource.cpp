/*
 * Reads a file through one handle opened at construction; Seek sets the position from which the
 * next Read continues.
 */
#include "WinFileSource.h"

WinFileSource::WinFileSource(const wchar_t* path)
    : m_file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr)) {
    LARGE_INTEGER size{};
    if (!m_file)
        m_openError = GetLastError();
    else if (GetFileSizeEx(m_file.Get(), &size))
        m_size = static_cast<uint64_t>(size.QuadPart);
}

bool WinFileSource::Seek(uint64_t offset) {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    // An offset above INT64_MAX turns negative in the cast, so it is refused before the file
    // pointer moves.
    return offset <= static_cast<uint64_t>(INT64_MAX) && SetFilePointerEx(m_file.Get(), to, nullptr, FILE_BEGIN);
}

int64_t WinFileSource::Read(void* buffer, size_t count) {
    DWORD got = 0;
    if (!ReadFile(m_file.Get(), buffer, static_cast<DWORD>(count), &got, nullptr)) return -1;
    // Zero here means the end of the file, not a failure.
    return got;
}
