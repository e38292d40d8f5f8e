/*
 * Talks to the notes server through files in its state folder alone: the ports are read from it,
 * the routes are written to it and the request log is read back and parsed. Nothing is cached, so
 * each call sees the files as they are at that moment. A test checks the port, clears the log,
 * sets the routes, makes its requests and then reads what was logged.
 */
#include "NotesServer.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "TestTree.h"
#include "WideText.h"

namespace notestest {

namespace {
using widetext::Utf16;
using widetext::Utf8;

std::wstring InState(const wchar_t* name) { return StateDir() + L"\\" + name; }

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A missing file reads as empty, which the callers turn into port 0 or an empty list of requests.
std::string ReadAll(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reads leading digits and stops at the first other character, so "8080" with a line end gives
// 8080 and an empty file gives 0. The range check inside the loop also keeps the int from
// overflowing: 70000 passes 7000, then exceeds 65535 and gives 0.
int ReadPort(const wchar_t* name) {
    const std::string text = ReadAll(InState(name));
    int port = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        port = port * 10 + (c - '0');
        if (port > 65535) return 0;
    }
    return port;
}

// A file that is not there is fine; another error, such as a file held open, fails the test but
// lets it go on.
void RemoveFile(const std::wstring& path) {
    if (!DeleteFileW(path.c_str())) {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << Utf8(path);
    }
}

// Empty fields are kept, so positions stay fixed: two tabs in a row give an empty field between
// them, and an empty line gives one empty field.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    return fields;
}
}  // namespace

std::wstring StateDir() {
    wchar_t buffer[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"VR_NOTES_SERVER_DIR", buffer, MAX_PATH);
    return WindowsPathOf(n > 0 && n < MAX_PATH ? std::wstring(buffer, n) : BuildTreePath(NOTES_SERVER_DIR));
}

int Port() { return ReadPort(L"port"); }
int TlsPort() { return ReadPort(L"tls-port"); }
// The marker file counts only while there is an HTTPS port, so one left behind without a port does
// not.
bool TlsTrusted() { return TlsPort() != 0 && Exists(InState(L"tls-trusted")); }

std::wstring Url(const std::wstring& path) { return L"http://127.0.0.1:" + std::to_wstring(Port()) + path; }
std::wstring TlsUrl(const std::wstring& path) { return L"https://localhost:" + std::to_wstring(TlsPort()) + path; }

// The ASSERT leaves only this function; the calling test runs on after a failure.
void SetRoutes(const std::string& json) {
    const std::wstring routes = InState(L"routes.json");
    ASSERT_TRUE(ReplaceFileAtOnce(routes, json)) << Utf8(routes) << ": error " << GetLastError();
}

void ClearRequests() {
    RemoveFile(InState(L"requests.tsv"));
    RemoveFile(InState(L"requests.log"));
}

std::vector<Request> Requests() {
    // requests.tsv: method, path, version, User-Agent, Host, tls (0/1), time, then
    // one field per header; one line each.
    const std::string bytes = ReadAll(InState(L"requests.tsv"));
    std::vector<Request> requests;
    size_t start = 0;
    // A line still being written (no LF yet) does not count yet.
    for (size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
        const auto fields = SplitTabs(bytes.substr(start, end - start));
        // The six fields up to tls are read by index below. A shorter line fails the test, but the
        // lines after it are still read.
        if (fields.size() < 6) {
            ADD_FAILURE() << "requests.tsv: bad line: " << bytes.substr(start, end - start);
            continue;
        }
        Request request{fields[0], fields[1], fields[2], fields[3], fields[4], fields[5] == "1", {}};
        // Field 6, the time, is passed over: a line of nine fields gives two headers, from fields
        // 7 and 8.
        if (fields.size() > 7) request.headers.assign(fields.begin() + 7, fields.end());
        requests.push_back(std::move(request));
    }
    return requests;
}

}  // namespace notestest
