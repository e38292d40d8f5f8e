/*
 * Turns a system error code and a file name into one English sentence, by choosing a template for
 * the code and putting the name into it.
 */
#include "FileError.h"

std::wstring FileError::Description() const {
    if (code == ERROR_SUCCESS) return {};
    const wchar_t* sentence;
    switch (code) {
        case ERROR_FILE_NOT_FOUND: sentence = L"%1 was not found."; break;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME: sentence = L"The path of %1 is not valid or does not exist."; break;
        case ERROR_ACCESS_DENIED: sentence = L"Access to %1 was denied."; break;
        case ERROR_SHARING_VIOLATION: sentence = L"Encountered a sharing violation while accessing %1."; break;
        case ERROR_LOCK_VIOLATION: sentence = L"Encountered a lock violation while accessing %1."; break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: sentence = L"The disk is full while accessing %1."; break;
        case ERROR_HANDLE_EOF: sentence = L"An attempt was made to read past the end of %1."; break;
        case ERROR_TOO_MANY_OPEN_FILES: sentence = L"Too many files were open while accessing %1."; break;
        default: sentence = L"An error occurred while accessing %1."; break;
    }
    std::wstring text = sentence;
    // Each template, the default one included, holds a %1, so find always succeeds; without one,
    // replace would throw. ERROR_SHARING_VIOLATION with a.txt gives "Encountered a sharing
    // violation while accessing a.txt."
    text.replace(text.find(L"%1"), 2, fileName);
    return text;
}
