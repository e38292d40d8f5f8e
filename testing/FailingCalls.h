#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// Calls that really fail, each with the error code it leaves, for the tests
// that find a failure's own code in a log line. folder: an existing folder
// of the test's, in which nothing of these names exists.
struct FailingCall {
    const char* call;
    std::function<void()> fail;
    long code;
};

inline std::vector<FailingCall> FailingCalls(const std::wstring& folder) {
    return {
        {"open a missing file",
         [folder] {
             CreateFileW((folder + L"\\missing.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
         },
         2},
        {"open a file in a missing folder",
         [folder] {
             CreateFileW((folder + L"\\no folder\\a.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
         },
         3},
        {"read through no handle",
         [] {
             char byte = 0;
             DWORD read = 0;
             ::ReadFile(nullptr, &byte, 1, &read, nullptr);
         },
         6},
    };
}
