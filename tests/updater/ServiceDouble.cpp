/*
 * Lets the tests steer the service doubles and watch them through files in the doubles' folder. A
 * scenario file tells a double what to do, empty release files let its holds go on, and
 * journal.txt lists the calls and callbacks that happened. The files hold UTF-8, while the tests
 * compare UTF-16, so text is converted on the way. The journal can be read while a double is still
 * writing it.
 */
#include "ServiceDouble.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ServiceScript.h"
#include "TestTree.h"
#include "WideText.h"

namespace updatertest {

namespace {
using widetext::Utf16;
using widetext::Utf8;

// The build's testing/ folder, handed in by CMake as a Linux path (Z: is the root).
std::wstring TestingFolder() { return BuildTreePath(VR_TEST_DOUBLES_DIR); }
}  // namespace

std::wstring DoubleFolder(const std::wstring& variant) {
    // The whole run against another build of the doubles (a folder beside vsu).
    wchar_t other[64] = L"";
    // GetEnvironmentVariableW returns 0 for a missing variable and the needed size for a value
    // that does not fit. Subtracting 1u turns 0 into the largest unsigned number, so the one
    // comparison accepts just the lengths 1 to 63.
    if (variant == L"vsu" && GetEnvironmentVariableW(L"VR_TEST_SERVICE_DOUBLES", other, 64) - 1u < 63u)
        return TestingFolder() + L"\\" + other;
    return TestingFolder() + L"\\" + variant;
}

void WriteScenario(const std::wstring& folder, const std::string& utf8Text) {
    // A release left by an earlier scenario would let the new one's holds pass.
    WIN32_FIND_DATAW entry;
    // The star in place of a hold's name makes a pattern that finds every release file.
    HANDLE find = FindFirstFileW((folder + L"\\" + vsudouble::HoldReleaseName(L"*")).c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            DeleteFileW((folder + L"\\" + entry.cFileName).c_str());
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    const std::wstring scenario = folder + L"\\scenario.txt";
    // A failed ASSERT leaves only this function; the calling test goes on.
    ASSERT_TRUE(ReplaceFileAtOnce(scenario, utf8Text)) << Utf8(scenario) << ": error " << GetLastError();
}

// The file's existence is the signal and its content stays empty. It may also be written before
// the download reaches the hold.
void ReleaseHold(const std::wstring& folder, const std::string& name) {
    const std::wstring release = folder + L"\\" + vsudouble::HoldReleaseName(Utf16(name));
    ASSERT_TRUE(ReplaceFileAtOnce(release, "")) << Utf8(release) << ": error " << GetLastError();
}

void ClearJournal(const std::wstring& folder) {
    const std::wstring journal = folder + L"\\journal.txt";
    if (!DeleteFileW(journal.c_str())) {
        // A journal that does not exist is already clear. Any other error would leave old lines
        // for the next check to find.
        ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << Utf8(journal);
    }
}

std::vector<std::wstring> ReadJournal(const std::wstring& folder, bool withCallbacks) {
    std::ifstream in(std::filesystem::path(folder + L"\\journal.txt"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::wstring> lines;
    size_t start = 0;
    // A line still being written (no LF yet) does not count yet.
    for (size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = bytes.substr(start, end - start);
        // The context lines are left to CallContexts.
        if (line.starts_with("ctx\t")) continue;
        if (withCallbacks || !line.starts_with("cb\t")) lines.push_back(Utf16(line));
    }
    return lines;
}

std::map<std::wstring, std::wstring> CallContexts(const std::wstring& folder, const std::wstring& call) {
    std::ifstream in(std::filesystem::path(folder + L"\\journal.txt"), std::ios::binary);
    std::map<std::wstring, std::wstring> contexts;
    // The closing tab keeps a call from matching another whose name merely begins the same.
    const std::string prefix = "ctx\t" + Utf8(call) + "\t";
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with(prefix)) continue;
        // Each further line for the call replaces the one before, so the result describes the
        // latest call; without any line it is empty.
        contexts.clear();
        std::wstring fields = Utf16(line.substr(prefix.size()));
        for (size_t start = 0; start <= fields.size();) {
            size_t end = fields.find(L'\t', start);
            if (end == std::wstring::npos) end = fields.size();
            const std::wstring field = fields.substr(start, end - start);
            const size_t equals = field.find(L'=');
            // A field such as ProductEnd=pointer:0x1f is split at its first equals sign.
            if (equals != std::wstring::npos) contexts[field.substr(0, equals)] = field.substr(equals + 1);
            start = end + 1;
        }
    }
    return contexts;
}

// Writes lowercase hex without leading zeros, as in pointer:0x1f, to compare with the journal's
// text.
std::wstring ContextText(const wchar_t* kind, const void* value) {
    wchar_t hex[32] = L"";
    swprintf(hex, 32, L"%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(value)));
    return std::wstring(kind) + L":0x" + hex;
}

// Callback lines count, and so does a line written before the call. The journal is read at least
// once, even with a timeout of 0.
bool WaitForJournalLine(const std::wstring& folder, const std::wstring& line, DWORD timeoutMs) {
    const DWORD started = GetTickCount();
    for (;;) {
        for (const auto& entry : ReadJournal(folder, true))
            if (entry == line) return true;
        // The unsigned difference stays right when the tick count wraps around.
        if (GetTickCount() - started > timeoutMs) return false;
        Sleep(20);
    }
}

std::wstring ElevatorPath() { return TestingFolder() + L"\\Elevator.exe"; }
std::wstring WizardPath() { return TestingFolder() + L"\\InstallWizard.exe"; }
std::wstring RecordingProgramPath() { return TestingFolder() + L"\\RecordingProgram.exe"; }

}  // namespace updatertest
