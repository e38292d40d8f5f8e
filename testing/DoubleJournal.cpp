#include "DoubleJournal.h"

#include <cstdint>
#include <cstdio>

#include "DoubleFiles.h"

namespace vsudouble {

namespace {
// Both DLLs of one folder must find the same mutex, other folders another
// one; mutex names cannot hold the path itself (backslashes).
std::wstring MutexName(const std::wstring& folder) {
    std::wstring upper = folder;
    if (!upper.empty()) CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    uint64_t hash = 14695981039346656037ull;
    for (wchar_t c : upper) {
        hash ^= static_cast<uint16_t>(c);
        hash *= 1099511628211ull;
    }
    wchar_t name[64];
    swprintf(name, 64, L"Local\\VSUDoubleJournal.%016llx", static_cast<unsigned long long>(hash));
    return name;
}
}  // namespace

DoubleJournal::DoubleJournal(const std::wstring& folder)
    : m_path(folder + L"\\journal.txt"), m_mutex(CreateMutexW(nullptr, FALSE, MutexName(folder).c_str())) {}

DoubleJournal& DoubleJournal::Own() {
    static DoubleJournal journal(OwnFolder());
    return journal;
}

void DoubleJournal::Write(const std::vector<std::string>& fields) {
    std::string line;
    for (const auto& field : fields) {
        if (!line.empty()) line += '\t';
        line += field;
    }
    line += '\n';

    // An abandoned mutex (a writer's process died) is ours all the same.
    const bool locked = m_mutex && WaitForSingleObject(m_mutex.Get(), INFINITE) != WAIT_FAILED;
    {
        // Opened per line: a test may delete the journal between calls. Written
        // at the end found under the mutex rather than through Wine's append
        // mode, which is a seek and a write of its own.
        WinHandle file(CreateFileW(m_path.c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        if (file && SetFilePointer(file.Get(), 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER)
            WriteFile(file.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }
    if (locked) ReleaseMutex(m_mutex.Get());
}

std::string DoubleJournal::Text(const wchar_t* text) {
    if (!text) return "<null>";
    std::string out;
    for (char c : Utf8(text)) {
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            default: out += c;
        }
    }
    return out;
}

std::string DoubleJournal::Text(const std::optional<std::wstring>& text) {
    return Text(text ? text->c_str() : nullptr);
}

}  // namespace vsudouble
