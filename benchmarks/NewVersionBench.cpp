// From the updater service's answer with a newer version to the new-version
// frame on the screen, with a release-notes XML of a given size or a notes
// server that misbehaves, and the updater's peak memory: VRUpdate.exe
// runs beside Orvane's window with the service doubles answering after a
// pause and the loopback notes server handing out the notes. The browser is
// told its page in the inner dialog's initialisation, before the frame shows.
//   NewVersionBench.exe WORK NOTES-STATE-DIR VRUPDATE.EXE DOUBLES-DIR ORVANE-WINDOW.EXE NOTES [RUNS]
// NOTES: XML-BYTES (a notes XML of about that size), announced:N or chunked:N
// (N bytes streamed by the server, with or without their length), no-answer
// (the server accepts and never answers) or stall (the headers, then nothing).
// WORK gets app\ (the updater and its Update.log) and vsu\ (copies of the
// doubles, their scenario and journal). Prints one line per run and the
// medians, seconds:
//   answer_to_page   the service's QueryEnd to the release-notes page written (notes fetched and parsed)
//   page_to_check_gone   to the check frame hidden (its 500 ms poll, then the frame's end)
//   check_gone_to_frame  to the new-version frame and its browser shown
//   total
//   peak_working_set_mb, peak_pagefile_mb   of the updater, up to the frame
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "RegistryKeys.h"
#include "TestTree.h"
#include "UpdaterUi.h"

using bench::Seconds;

namespace {

using updaterui::kBrowser;
using updaterui::kFrameClass;
using updaterui::kOrvaneClass;

void SetString(const wchar_t* key, const wchar_t* name, const std::wstring& value) {
    HKEY handle = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &handle,
                        nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
}

void SetDword(const wchar_t* key, const wchar_t* name, DWORD value) {
    HKEY handle = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &handle,
                        nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExW(handle, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(handle);
}

// A notes XML of about `bytes` bytes: notes of many older ranges, the one
// that applies to the service's version 2.1.0.0 in the middle.
std::string NotesXml(size_t bytes) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<project code=\"Win-Orvane\"><platform name=\"windows\">";
    const std::string note =
        "&lt;ul&gt;&lt;li&gt;Fixed a crash when the remote session was closed during a file transfer.&lt;/li&gt;"
        "&lt;li&gt;Faster screen updates on high-resolution displays &amp;amp; several monitors.&lt;/li&gt;&lt;/ul&gt;";
    bool placed = false;
    for (int n = 0; xml.size() < bytes; ++n) {
        const int minor = n / 1000, build = n % 1000;
        if (!placed && xml.size() > bytes / 2) {
            xml += "<version from=\"2.1.0.0\" to=\"2.1.9.9\"><content><info>&lt;h3&gt;2.1&lt;/h3&gt;" + note +
                   "</info></content></version>\n";
            placed = true;
        }
        xml += "<version from=\"1." + std::to_string(minor) + "." + std::to_string(build) + ".0\" to=\"1." +
               std::to_string(minor) + "." + std::to_string(build) + ".9\"><content><info>" + note +
               "</info></content></version>\n";
    }
    if (!placed)
        xml += "<version from=\"2.1.0.0\" to=\"2.1.9.9\"><content><info>" + note + "</info></content></version>";
    return xml + "</platform></project>\n";
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

struct Process {
    PROCESS_INFORMATION info{};
    bool Start(const std::wstring& program, const std::wstring& folder) {
        std::wstring command = L"\"" + program + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            folder.empty() ? nullptr : folder.c_str(), &startup, &info))
            return false;
        CloseHandle(info.hThread);
        return true;
    }
    void End(DWORD milliseconds) {
        if (!info.hProcess) return;
        if (WaitForSingleObject(info.hProcess, milliseconds) != WAIT_OBJECT_0) TerminateProcess(info.hProcess, 1);
        WaitForSingleObject(info.hProcess, 5000);
        CloseHandle(info.hProcess);
        info = {};
    }
};

struct FrameSearch {
    DWORD process;
    int width;
    HWND found;
};

// A function of its own: the 32-bit calling convention of the callback is
// not a lambda's.
BOOL CALLBACK MatchFrame(HWND window, LPARAM parameter) {
    auto* s = reinterpret_cast<FrameSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    RECT r{};
    GetWindowRect(window, &r);
    if (owner != s->process || std::wstring(name) != kFrameClass || !IsWindowVisible(window) ||
        r.right - r.left != s->width)
        return TRUE;
    s->found = window;
    return FALSE;
}

// A shown frame of the updater of that width whose owned inner dialog is shown too.
HWND ShownFrame(DWORD process, int width, HWND* inner = nullptr) {
    FrameSearch search{process, width, nullptr};
    EnumWindows(&MatchFrame, reinterpret_cast<LPARAM>(&search));
    if (search.found && inner) {
        *inner = nullptr;
        for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT))
            if (GetWindow(w, GW_OWNER) == search.found && IsWindowVisible(w)) *inner = w;
    }
    return search.found;
}

// The notes server's behaviour for the English notes, or empty for a bad NOTES.
std::string Behaviour(const std::wstring& notes, std::string& described) {
    auto sized = [&](const wchar_t* prefix, bool chunked) -> std::string {
        const size_t n = wcslen(prefix);
        if (notes.compare(0, n, prefix) != 0) return {};
        const unsigned long long bytes = std::wcstoull(notes.c_str() + n, nullptr, 10);
        described =
            std::to_string(bytes) + (chunked ? " bytes streamed in chunks" : " bytes streamed with their length");
        return "{\"body_size\": " + std::to_string(bytes) + ", \"body\": " + JsonString(NotesXml(4096)) +
               (chunked ? ", \"chunked\": true}" : "}");
    };
    if (std::string b = sized(L"announced:", false); !b.empty()) return b;
    if (std::string b = sized(L"chunked:", true); !b.empty()) return b;
    if (notes == L"no-answer") {
        described = "a server that accepts and never answers";
        return R"({"no_answer": true})";
    }
    if (notes == L"stall") {
        described = "a server that sends the headers, then stalls";
        return "{\"body\": " + JsonString(NotesXml(4096)) + R"(, "trickle_ms": 600000, "trickle_bytes": 40})";
    }
    const size_t bytes = std::wcstoull(notes.c_str(), nullptr, 10);
    if (!bytes) return {};
    const std::string xml = NotesXml(bytes);
    described = "notes XML: " + std::to_string(xml.size()) + " bytes";
    return "{\"body\": " + JsonString(xml) + "}";
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 7) {
        std::printf(
            "usage: NewVersionBench WORK NOTES-STATE-DIR VRUPDATE.EXE DOUBLES-DIR ORVANE-WINDOW.EXE XML-BYTES"
            " [RUNS]\n");
        return 2;
    }
    const std::wstring work = argv[1], notesDir = argv[2], updater = argv[3], doubles = argv[4], orvane = argv[5];
    std::string described;
    const std::string behaviour = Behaviour(argv[6], described);
    // Only whole notes give a page with something in it.
    const bool notesArrive = std::wcschr(argv[6], L':') == nullptr && std::iswdigit(argv[6][0]);
    const int runs = argc > 7 ? _wtoi(argv[7]) : 3;
    const std::wstring app = work + L"\\app", vsu = work + L"\\vsu";
    CreateDirectoryW(work.c_str(), nullptr);
    CreateDirectoryW(app.c_str(), nullptr);
    CreateDirectoryW(vsu.c_str(), nullptr);
    if (!CopyFileW(updater.c_str(), (app + L"\\VRUpdate.exe").c_str(), FALSE) ||
        !CopyFileW((doubles + L"\\VSUAPI.dll").c_str(), (vsu + L"\\VSUAPI.dll").c_str(), FALSE) ||
        !CopyFileW((doubles + L"\\VSUClient.dll").c_str(), (vsu + L"\\VSUClient.dll").c_str(), FALSE)) {
        std::printf("cannot copy the programs: %lu\n", GetLastError());
        return 1;
    }

    const std::string port = ReadSharedFile(notesDir + L"\\port");
    if (behaviour.empty()) {
        std::printf("not a size or a kind of notes server: %ls\n", argv[6]);
        return 2;
    }
    if (port.empty() || !ReplaceFileAtOnce(notesDir + L"\\routes.json",
                                           "{\"/Win-Orvane/updatenotes/en-US/Win-Orvane.xml\": " + behaviour + "}")) {
        std::printf("no notes server in %ls\n", notesDir.c_str());
        return 1;
    }
    const std::wstring platformKey = std::wstring(RegistryKeys::kPlatformsPrefix) + L"Win-Orvane";
    const std::wstring uninstallEntry = std::wstring(RegistryKeys::kUninstall) + L"\\VeltranaOrvaneBench";
    SetString(RegistryKeys::kOrvane, L"VSU_NAME", L"Win-Orvane");
    SetString(RegistryKeys::kOrvane, L"VSU_PRODUCT", L"Orvane");
    SetString(RegistryKeys::kUpdater, L"InstallPath", vsu);
    SetString(RegistryKeys::kUpdater, L"Version", L"2.1.0.0");
    SetString(platformKey.c_str(), L"PackagesGzURL", L"http://packages.test/list.gz");
    SetString(platformKey.c_str(), L"PackageInfoURL", L"http://packages.test/info?id={BTID}");
    std::wstring url = L"http://127.0.0.1:";
    for (char c : port)
        if (c >= '0' && c <= '9') url += static_cast<wchar_t>(c);
    SetString(platformKey.c_str(), L"VDRSURL", url + L"/{PLATFORM}/updatenotes/{LAN}/{PLATFORM}.xml");
    SetDword(platformKey.c_str(), L"RetryWait", 0);
    SetString(uninstallEntry.c_str(), L"DisplayName", L"Veltrana Orvane");
    SetString(uninstallEntry.c_str(), L"DisplayVersion", L"2.0.0.6");
    // The answer comes once the check frame is surely up.
    ReplaceFileAtOnce(
        vsu + L"\\scenario.txt",
        "Query\tQueryBegin\nQuery\tSleep\t1500\nQuery\tQueryProduct\tWin-Orvane\tOrvane\t2\t1048576\t2.1.0.0\t"
        "Orvane\nQuery\tQueryEnd\n");

    Process orvaneWindow;
    if (!FindWindowW(kOrvaneClass, nullptr)) {
        orvaneWindow.Start(orvane, L"");
        for (int i = 0; i < 500 && !FindWindowW(kOrvaneClass, nullptr); ++i) Sleep(20);
    }

    wchar_t temp[MAX_PATH] = L"";
    GetTempPathW(MAX_PATH, temp);
    const std::wstring pagePath = std::wstring(temp) + L"Veltrana\\VRUpdateReleaseNote.htm";
    std::printf("%s\n", described.c_str());
    std::vector<double> toPage, toCheckGone, toFrame, totals, workingSets, pagefiles;
    int status = 0;
    for (int run = 0; run < runs; ++run) {
        DeleteFileW((vsu + L"\\journal.txt").c_str());
        DeleteFileW(pagePath.c_str());
        Process program;
        if (!program.Start(app + L"\\VRUpdate.exe", app)) {
            std::printf("cannot start VRUpdate.exe: %lu\n", GetLastError());
            return 1;
        }
        const DWORD id = program.info.dwProcessId;
        double answer = 0, page = 0, checkGone = 0, shown = 0;
        HWND check = nullptr, version = nullptr;
        const double started = Seconds();
        while (Seconds() - started < 120 && WaitForSingleObject(program.info.hProcess, 0) == WAIT_TIMEOUT) {
            if (!check) check = ShownFrame(id, 420);
            if (!answer && ReadSharedFile(vsu + L"\\journal.txt").find("cb\tQueryEnd\n") != std::string::npos)
                answer = Seconds();
            // Looked at without opening it: the updater writes it shared for writing only.
            WIN32_FILE_ATTRIBUTE_DATA pageFile{};
            if (answer && !page && GetFileAttributesExW(pagePath.c_str(), GetFileExInfoStandard, &pageFile) &&
                (pageFile.nFileSizeLow > 0 || !notesArrive))
                page = Seconds();
            if (page && check && !checkGone && !IsWindowVisible(check)) checkGone = Seconds();
            HWND inner = nullptr;
            if (answer && (version = ShownFrame(id, 524, &inner)) && inner &&
                IsWindowVisible(GetDlgItem(inner, kBrowser))) {
                shown = Seconds();
                break;
            }
            Sleep(1);
        }
        PROCESS_MEMORY_COUNTERS memory{};
        memory.cb = sizeof memory;
        const bool measured = GetProcessMemoryInfo(program.info.hProcess, &memory, sizeof memory) != FALSE;
        if (!shown || !page || !checkGone) {
            std::printf("run %d: the new-version frame did not come (answer %d, page %d, check gone %d)\n", run + 1,
                        answer > 0, page > 0, checkGone > 0);
            status = 1;
        } else {
            toPage.push_back(page - answer);
            toCheckGone.push_back(checkGone - page);
            toFrame.push_back(shown - checkGone);
            totals.push_back(shown - answer);
            const double workingSet = measured ? memory.PeakWorkingSetSize / 1048576.0 : 0;
            const double pagefile = measured ? memory.PeakPagefileUsage / 1048576.0 : 0;
            workingSets.push_back(workingSet);
            pagefiles.push_back(pagefile);
            std::printf(
                "run %d: answer_to_page=%.3f page_to_check_gone=%.3f check_gone_to_frame=%.3f total=%.3f"
                " peak_working_set_mb=%.1f peak_pagefile_mb=%.1f\n",
                run + 1, page - answer, checkGone - page, shown - checkGone, shown - answer, workingSet, pagefile);
        }
        if (version) PostMessageW(version, WM_USER + 3, 0, 0);
        program.End(20000);
    }
    if (orvaneWindow.info.hProcess) {
        if (HWND w = FindWindowW(kOrvaneClass, nullptr)) PostMessageW(w, WM_CLOSE, 0, 0);
        orvaneWindow.End(5000);
    }
    std::printf(
        "median: answer_to_page=%.3f page_to_check_gone=%.3f check_gone_to_frame=%.3f total=%.3f"
        " peak_working_set_mb=%.1f peak_pagefile_mb=%.1f\n",
        Median(toPage), Median(toCheckGone), Median(toFrame), Median(totals), Median(workingSets), Median(pagefiles));
    return status;
}
