#include "DoubleJournal.h"

#include <winternl.h>

#include <charconv>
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
// Whether the value is a handle of an event object: the kernel's name of the
// object's type, which a value that is no handle at all does not have.
bool IsEventHandle(const void* value) {
    using QueryObject = NTSTATUS(NTAPI*)(HANDLE, OBJECT_INFORMATION_CLASS, PVOID, ULONG, PULONG);
    static const auto query = reinterpret_cast<QueryObject>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
    if (!query) return false;
    // The type's name follows its UNICODE_STRING in the same buffer.
    alignas(8) BYTE buffer[1024] = {};
    ULONG length = 0;
    if (query(const_cast<HANDLE>(value), ObjectTypeInformation, buffer, sizeof buffer, &length) < 0) return false;
    const auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer);
    return name->Buffer && std::wstring(name->Buffer, name->Length / sizeof(wchar_t)) == L"Event";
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

std::string DoubleJournal::Context(const void* context) {
    if (!context) return "null";
    char hex[2 * sizeof(uintptr_t) + 1] = {};
    std::to_chars(hex, hex + sizeof hex - 1, reinterpret_cast<uintptr_t>(context), 16);
    return std::string(IsEventHandle(context) ? "event:0x" : "pointer:0x") + hex;
}

std::string DoubleJournal::Text(const std::optional<std::wstring>& text) {
    return Text(text ? text->c_str() : nullptr);
}

}  // namespace vsudouble
