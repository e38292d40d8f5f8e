#pragma once
#include <string>
#include <vector>

// The loopback release-notes server (testing/release_notes_server.py) as the
// Windows tests see it: started by the CTest fixture notes_server, told per
// path how to answer through routes.json in its state folder, and read back
// through its request log. The routes' keys are documented in the server.
namespace notestest {

// The state folder (Windows form): VR_NOTES_SERVER_DIR from the environment,
// else the build's folder; a Linux path is taken as Z: + path.
std::wstring StateDir();

int Port();         // 0 when the server is not running
int TlsPort();      // 0 when it has no HTTPS
bool TlsTrusted();  // the server's CA is trusted in the Root store of the tests' Wine prefix

std::wstring Url(const std::wstring& path);     // http://127.0.0.1:PORT + path
std::wstring TlsUrl(const std::wstring& path);  // https://localhost:TLSPORT + path (the certificate's name)

// Replaces routes.json at once: {"/path?query": BEHAVIOUR or [BEHAVIOUR, ...]}.
// Every new file starts the per-path sequences anew.
void SetRoutes(const std::string& json);

// What reached the server, oldest first (UTF-8; from requests.tsv).
struct Request {
    std::string method, path, httpVersion, userAgent, host;
    bool tls = false;
    std::vector<std::string> headers;  // every header as "Name: value", in the order sent
};
void ClearRequests();
std::vector<Request> Requests();

}  // namespace notestest
