#include "SystemError.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "AnsiCodePage.h"
#else
#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#endif

SystemError SystemError::Last() {
#ifdef _WIN32
    return {GetLastError()};
#else
    return {static_cast<unsigned long>(errno)};
#endif
}

std::string SystemError::Text() const {
#ifdef _WIN32
    wchar_t* buffer = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::u16string wide = n > 0 ? std::u16string(reinterpret_cast<const char16_t*>(buffer), n) : std::u16string();
    LocalFree(buffer);
    std::string text = Utf16ToUtf8(wide);
#else
    std::string text = std::generic_category().message(static_cast<int>(code));
#endif
    // One clause that fits after "cannot read FILE: ", as the messages end in ".\r\n" on Windows.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    if (text.empty()) {
        text = "error ";
        text += std::to_string(code);
    }
    return text;
}

std::FILE* SystemError::Open(const std::filesystem::path& path, bool write, SystemError& error) {
#ifdef _WIN32
    // Opened here rather than by the C library, so the code is the system's own.
    HANDLE handle =
        CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ, write ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = Last();
        return nullptr;
    }
    const int fd =
        _open_osfhandle(reinterpret_cast<intptr_t>(handle), write ? _O_WRONLY | _O_BINARY : _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        error = Last();
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, write ? "wb" : "rb");
    if (!file) {
        error = Last();
        _close(fd);
    }
    return file;
#else
    std::FILE* file = std::fopen(path.c_str(), write ? "wb" : "rb");
    if (!file) {
        error = Last();
        return nullptr;
    }
    // fopen opens a folder for reading here; its first read would fail with a less telling reason.
    struct stat info {};
    if (!write && fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(file);
        error = {static_cast<unsigned long>(EISDIR)};
        return nullptr;
    }
    return file;
#endif
}
