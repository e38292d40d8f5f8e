#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TestTree.h"
#include "WideText.h"

// What the package head tests share: where things are, building packages
// with the real writer, running programs, reading unpack.log.
namespace unpacktest {

struct PackedFile {
    std::string ansiName;
    std::string content;
};

// A Linux path from the environment as a Windows path (Z: is the root).
std::wstring FromEnvironment(const char* variable);
std::wstring HeadPath();
std::wstring RecorderPath();

std::wstring Workspace(const std::wstring& name);  // fresh folder for one test
std::wstring ExtractionFolderPath();                   // with trailing backslash
std::wstring LogPath();

void WriteFile(const std::wstring& path, const std::string& bytes);
std::string ReadFile(const std::wstring& path);
bool Exists(const std::wstring& path);
inline void RemoveTree(const std::wstring& path) { RemoveTestTree(path); }

// Builds a package from the real head with the real writer.
std::wstring BuildPackage(const std::wstring& workspace, const std::vector<PackedFile>& files,
                          const std::wstring& packageName = L"package.exe");

// A 32-bit build; on a 64-bit system (Wine's 64-bit prefix, most Windows
// machines) it runs under WoW64.
inline constexpr bool kWow64Build = sizeof(void*) == 4;

// The interpreter the head names in batch mode, by its full path: the
// system folder's, as the system names it ("C:\windows" under Wine,
// "C:\Windows" on Windows); under WoW64 the system's 64-bit one, through sysnative.
std::wstring BatchInterpreter();

// Why the system did not start a program, for a failure message: "error N".
// The head, and every package (a package is the head), requires
// administrator rights in its manifest: started from a console that is not
// elevated, Windows refuses it with 740, and the message says what to do.
// (Wine starts it anyway.)
std::string StartError(DWORD error);

// Starts a program and waits (at most a minute, then kills it and fails).
DWORD RunProgram(const std::wstring& program, const std::wstring& arguments);

// Clean slate for the head: no log, no batch output, no extraction folder.
void ResetHeadState();

struct LogLine {
    DWORD pid = 0;
    std::wstring stamp, message;
    long error = 0;
};
std::vector<LogLine> ReadLog();
std::vector<std::wstring> Messages();

using widetext::Utf16;
using widetext::Utf8;

void Patch(std::string& bytes, uint64_t offset, const void* data, size_t size);
template <typename T>
void PatchValue(std::string& bytes, uint64_t offset, T value) {
    Patch(bytes, offset, &value, sizeof value);
}

// Damage done to a well-formed package (head as long as the head), and the line that must say so.
struct Damage {
    const char* name;
    void (*apply)(std::string& bytes, uint64_t head);
    const wchar_t* expected;  // nullptr: the log must end with "Header offset:0"
    bool keepsProgram;        // only the appended part is damaged: the package still starts
};
const std::vector<Damage>& Damages();

}  // namespace unpacktest
