#pragma once
#include <windows.h>

#include <string>

// What the release notes take from the updater's settings. The query reads
// them once, where all settings are read, and hands them in: nothing here
// reads the registry, so a fetch sees one set of values from start to end.
struct ReleaseNotesSettings {
    // VDRSURL: the notes' URL, with {PLATFORM}, {PRODUCT} and {LAN} to fill in.
    std::wstring urlTemplate;
    // RetryWait: the downloader's pause between attempts.
    DWORD retryWaitMs = kDefaultRetryWaitMs;
    // Version of the updater's key, the version the notes are chosen for;
    // empty when missing.
    std::wstring referenceVersion;

    static constexpr DWORD kDefaultRetryWaitMs = 10000;
};
