/*
 * Gives the package head tests their shared ground: fixed paths, packages to run, programs started
 * under a time limit, the log parsed back and a table of ways to damage a package. A test usually
 * takes a fresh Workspace, lets BuildPackage append its files to the real head, starts the result
 * with RunProgram and compares Messages or ReadLog with what it expects. The log and the batch
 * output lie at one place for the whole system, so ResetHeadState has to come before a run whose
 * log is read, and two such tests must not overlap.
 */
#include "UnpackTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "PackWriter.h"
#include "PackageBuilder.h"

#include <cstdint>

namespace unpacktest {

// An unset variable and an empty one both give an empty path.
std::wstring FromEnvironment(const char* variable) {
    const char* value = std::getenv(variable);
    if (!value || !*value) return {};
    return WindowsPathOf(Utf16(value));
}

std::wstring HeadPath() { return FromEnvironment("VR_TEST_HEAD"); }
std::wstring RecorderPath() { return FromEnvironment("VR_TEST_RECORDER"); }

// Removing the tree first means a folder left by an earlier run cannot leak into this one; asking
// twice for the same name therefore wipes the first folder.
std::wstring Workspace(const std::wstring& name) {
    const std::wstring root = L"C:\\vrtest";
    CreateDirectoryW(root.c_str(), nullptr);
    const std::wstring path = root + L"\\" + name;
    RemoveTree(path);
    CreateDirectoryW(path.c_str(), nullptr);
    return path;
}

// GetTempPathW ends its result with a backslash, so the name follows directly. It reads this
// process's environment: a head started with another TMP extracts elsewhere.
std::wstring ExtractionFolderPath() {
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    return std::wstring(temp) + L"unpack\\";
}

std::wstring LogPath() {
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    return std::wstring(windows) + L"\\Temp\\unpack.log";
}

// ASSERT_TRUE leaves only this function: a caller carries on after a failed write unless it checks
// HasFatalFailure.
void WriteFile(const std::wstring& path, const std::string& bytes) {
    std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << Utf8(path);
}

// A missing file reads as an empty string, just like an empty one; use Exists to tell them apart.
std::string ReadFile(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring BuildPackage(const std::wstring& workspace, const std::vector<PackedFile>& files,
                          const std::wstring& packageName) {
    const std::wstring staging = workspace + L"\\staging";
    CreateDirectoryW(staging.c_str(), nullptr);
    std::vector<PackWriter::Input> inputs;
    for (size_t i = 0; i < files.size(); ++i) {
        // Staged under its index, so two entries may share an ansiName, or carry one that is no
        // valid file name, without colliding here.
        const std::wstring path = staging + L"\\" + std::to_wstring(i) + L".bin";
        WriteFile(path, files[i].content);
        inputs.push_back({path, files[i].ansiName});
    }
    const std::wstring package = workspace + L"\\" + packageName;
    std::string error;
    // EXPECT, because ASSERT cannot be used in a function that returns a value; the path comes
    // back even when writing failed.
    EXPECT_TRUE(PackWriter::Write(HeadPath(), "VRUnPackFile.exe", inputs, package, error)) << error;
    return package;
}

DWORD RunProgram(const std::wstring& program, const std::wstring& arguments) {
    std::wstring commandLine = L"\"" + program + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line, hence the modifiable buffer.
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        ADD_FAILURE() << "cannot start " << Utf8(program) << ": " << StartError(GetLastError());
        return 0xFFFFFFFF;
    }
    DWORD code = 0xFFFFFFFF;
    if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) {
        // The code stays 0xFFFFFFFF after a kill, the same value as for a program that did not
        // start.
        TerminateProcess(pi.hProcess, 1);
        ADD_FAILURE() << Utf8(program) << " did not end within a minute";
    } else {
        GetExitCodeProcess(pi.hProcess, &code);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

void ResetHeadState() {
    DeleteFileW(LogPath().c_str());
    DeleteFileW((LogPath() + L".txt").c_str());
    std::wstring folder = ExtractionFolderPath();
    // Drops the trailing backslash, so the path names the folder itself.
    folder.pop_back();
    RemoveTree(folder);
}

std::vector<LogLine> ReadLog() {
    // Full sharing, never held: the head may be writing the log right now.
    const std::string bytes = ReadSharedFile(LogPath());
    std::vector<LogLine> lines;
    EXPECT_EQ(bytes.size() % 2, 0u) << "the log is UTF-16";
    // Halving rounds down: an odd last byte, already reported above, is left out and the copy
    // stays within the buffer.
    std::wstring text(bytes.size() / 2, L'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    EXPECT_TRUE(text.empty() || text[0] == L'[') << "no byte-order mark, every line starts with the process id";
    // The message group is greedy, so a message may itself contain "  Err:"; only the last one is
    // taken as the error. "[12]", a stamp, "  done  Err:-1" gives pid 12, message "done", error
    // -1.
    static const std::wregex layout(L"\\[(\\d+)\\](\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)  (.*)  Err:(-?\\d+)");
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find(L"\r\n", start);
        EXPECT_NE(end, std::wstring::npos) << "every line ends with CR LF";
        // Without this break, npos + 2 would wrap round to 1 and the loop would never end.
        if (end == std::wstring::npos) break;
        const std::wstring line = text.substr(start, end - start);
        std::wsmatch m;
        if (std::regex_match(line, m, layout))
            lines.push_back({static_cast<DWORD>(std::stoul(m[1])), m[2], m[3], std::stol(m[4])});
        else
            ADD_FAILURE() << "malformed log line: " << Utf8(line);
        start = end + 2;
    }
    return lines;
}

// Reads the log anew on each call, in the order written; check for empty before using back().
std::vector<std::wstring> Messages() {
    std::vector<std::wstring> messages;
    for (const auto& line : ReadLog()) messages.push_back(line.message);
    return messages;
}

void Patch(std::string& bytes, uint64_t offset, const void* data, size_t size) {
    ASSERT_LE(offset + size, bytes.size());
    std::memcpy(bytes.data() + offset, data, size);
}

std::string StartError(DWORD error) {
    std::string text = "error " + std::to_string(error);
    constexpr DWORD kElevationRequired = 740;  // ERROR_ELEVATION_REQUIRED, which mingw-w64 does not name
    if (error == kElevationRequired)
        text +=
            ": this test starts the package head, which requires administrator rights: run it from an "
            "administrator console";
    return text;
}

std::wstring BatchInterpreter() {
    // The system folder, by its full path: never a search. A 32-bit head
    // on a 32-bit system has no sysnative and takes system32 as well.
    BOOL wow64 = FALSE;
    // A failed IsWow64Process call also takes the plain system folder.
    if (!kWow64Build || !IsWow64Process(GetCurrentProcess(), &wow64) || !wow64) {
        wchar_t system[MAX_PATH] = L"";
        GetSystemDirectoryW(system, MAX_PATH);
        return std::wstring(system) + L"\\cmd.exe";
    }
    wchar_t windows[MAX_PATH] = L"";
    GetSystemWindowsDirectoryW(windows, MAX_PATH);
    // For a 32-bit process under WoW64, system32 is redirected to the 32-bit folder; sysnative is
    // the alias that reaches the 64-bit one.
    return std::wstring(windows) + L"\\sysnative\\cmd.exe";
}

// The rows assume an unsigned package, whose last 284 bytes are the trailer: size - 284 + 8 is the
// trailer's data size field, which holds the offset of the first record. In a package of 10000
// bytes that is 9724.
const std::vector<Damage>& Damages() {
    static const std::vector<Damage> damages = {
        {"file shorter than a program header", [](std::string& b, uint64_t) { b.resize(40); },
         L"[CUnPack::FindHeader] Package damaged: file too short for a program header", false},
        {"PE offset beyond the end", [](std::string& b, uint64_t) { PatchValue<int32_t>(b, 60, 0x7FFFFFF0); },
         L"[CUnPack::FindHeader] Package damaged: PE header offset outside the file", false},
        {"negative PE offset", [](std::string& b, uint64_t) { PatchValue<int32_t>(b, 60, -8); },
         L"[CUnPack::FindHeader] Package damaged: PE header offset outside the file", false},
        {"certificate table larger than the file",
         [](std::string& b, uint64_t) {
             int32_t pe;
             memcpy(&pe, b.data() + 60, 4);
             uint16_t magic;  // PE32 in a 32-bit head, PE32+ in a 64-bit one
             memcpy(&magic, b.data() + pe + 24, 2);
             // From the PE signature: 24 bytes to the optional header, 96 (PE32) or 112 (PE32+) to
             // the directories, 32 for four entries and 4 for the address give 156 or 172.
             PatchValue<int32_t>(b, pe + packtest::SecuritySizeAt(magic), 0x7FFFFFF0);
         },
         L"[CUnPack::FindHeader] Package damaged: file too short for its certificate table and trailer", false},
        {"trailer points beyond the end",
         [](std::string& b, uint64_t) { PatchValue<uint64_t>(b, b.size() - 284 + 8, b.size() + 1000); },
         L"the first record lies at or past the end of the file", true},
        {"trailer points at the end",
         [](std::string& b, uint64_t) { PatchValue<uint64_t>(b, b.size() - 284 + 8, b.size()); },
         L"[CUnPack::UnPackFiles] UnPack total 0 files.", true},
        // Where no file system can seek: what a download cut short mostly leaves in the trailer's place.
        {"trailer points far past the end",
         [](std::string& b, uint64_t) { PatchValue<uint64_t>(b, b.size() - 284 + 8, 0xF0F0F0F0F0F0F0F0ull); },
         L"Package damaged at offset 17361641481138401520: the first record lies at or past the end of the file", true},
        {"trailer points at nothing", [](std::string& b, uint64_t) { PatchValue<uint64_t>(b, b.size() - 284 + 8, 0); },
         nullptr, true},
        {"header cut short at the end",
         [](std::string& b, uint64_t) { PatchValue<uint64_t>(b, b.size() - 284 + 8, b.size() - 100); },
         L"Package damaged at offset", true},
        {"name without its NUL", [](std::string& b, uint64_t head) { b.replace(head + 24, 260, 260, 'A'); },
         L"file name field has no terminating NUL", true},
        {"size past the end", [](std::string& b, uint64_t head) { PatchValue<uint64_t>(b, head + 8, b.size()); },
         L"record data runs past the end of the file", true},
        {"largest size", [](std::string& b, uint64_t head) { PatchValue<uint64_t>(b, head + 8, UINT64_MAX); },
         L"record data runs past the end of the file", true},
        {"huge count, records end at the filler",
         [](std::string& b, uint64_t head) {
             PatchValue<int32_t>(b, head, INT32_MAX);
             // The second record's header, right after the first header and its data: this row
             // needs exactly two records, the first with 5 bytes of content. With a head of 1000
             // bytes it lies at 1289.
             PatchValue<int32_t>(b, head + 284 + 5, INT32_MAX);
         },
         L"[CUnPack::UnPackFiles] UnPack total 2 files.", true},
    };
    return damages;
}

}  // namespace unpacktest
