#pragma once
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "WinHandle.h"

namespace vsudouble {

// journal.txt beside the doubles: one UTF-8 line per call received or
// callback made, fields joined by TAB. Both DLLs of a folder and all their
// threads append through one named mutex, so lines never interleave.
class DoubleJournal {
public:
    explicit DoubleJournal(const std::wstring& folder);
    DoubleJournal(const DoubleJournal&) = delete;
    DoubleJournal& operator=(const DoubleJournal&) = delete;

    // The journal of the folder this DLL lies in.
    static DoubleJournal& Own();

    void Write(const std::vector<std::string>& fields);

    // A text field: "<null>" for null; TAB, CR and LF escaped to keep one line per entry.
    static std::string Text(const wchar_t* text);
    static std::string Text(const std::optional<std::wstring>& text);
    // A callback's context as the caller gave it: "null", "event:0x<hex>"
    // for a handle of an event object, "pointer:0x<hex>" for anything else.
    static std::string Context(const void* context);

private:
    std::wstring m_path;
    WinHandle m_mutex;
};

}  // namespace vsudouble
