// The release-notes fetch against an ordinary web server, nginx (started by
// nginx-notes.sh with nginx/nginx.conf), beside the loopback test server: for
// every way a site serves the notes, the updater sends both servers the same
// requests and makes the same page of their answers.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <iostream>
#include <set>

#include "NotesServer.h"
#include "RegistryKeys.h"
#include "ReleaseNoteDocument.h"
#include "ReleaseNotesFetch.h"
#include "UpdateSettings.h"
#include "UpdaterTestSupport.h"
#include "WinHandle.h"

using namespace updatertest;

namespace {

const std::string kPlace = "/Win-Orvane/updatenotes/";
const std::string kFile = "/Win-Orvane.xml";
const std::wstring kTemplate = L"/{PLATFORM}/updatenotes/{LAN}/{PLATFORM}.xml";

// nginx as nginx-notes.sh started it: its folder (VR_NGINX_DIR, a Linux path)
// holds the ports, the site (www) and the access log.
std::wstring NginxDir() {
    wchar_t buffer[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"VR_NGINX_DIR", buffer, MAX_PATH);
    return n > 0 && n < MAX_PATH ? WindowsPathOf(std::wstring(buffer, n)) : std::wstring();
}

int NginxPort(const wchar_t* name) {
    const std::string text = ReadBytes(NginxDir() + L"\\" + name);
    return text.empty() ? 0 : std::atoi(text.c_str());
}

std::wstring NginxUrl(const std::wstring& path) {
    return L"http://127.0.0.1:" + std::to_wstring(NginxPort(L"port")) + path;
}
std::wstring NginxTlsUrl(const std::wstring& path) {
    return L"https://localhost:" + std::to_wstring(NginxPort(L"tls-port")) + path;
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

// A line of nginx's access log (log_format notes): the request line, the
// scheme, what the answer carried, then the request headers as "Name: value",
// "-" for one that was not sent.
struct NginxLine {
    std::string method, uri, protocol, scheme, status, contentLength, transferEncoding, contentEncoding;
    std::vector<std::string> headers;
};

std::vector<NginxLine> NginxLog() {
    std::vector<NginxLine> lines;
    const std::string log = ReadBytes(NginxDir() + L"\\access.log");
    size_t start = 0;
    // A line still being written (no LF yet) does not count yet.
    for (size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
        const auto f = Split(log.substr(start, end - start), '\t');
        if (f.size() < 8) {
            ADD_FAILURE() << "access.log: bad line: " << log.substr(start, end - start);
            continue;
        }
        lines.push_back({f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], {f.begin() + 8, f.end()}});
    }
    return lines;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A request as one comparable line: the request line, the scheme, then the
// headers by name (lower case, sorted), the server's own port in Host as {port}.
std::string Described(const std::string& method, const std::string& target, const std::string& protocol, bool tls,
                      std::vector<std::string> headers, int port) {
    const std::string ownPort = ":" + std::to_string(port);
    for (std::string& header : headers) {
        const size_t colon = header.find(':');
        header = Lower(header.substr(0, colon)) + header.substr(colon);
        if (header.starts_with("host:") && header.ends_with(ownPort))
            header.replace(header.size() - ownPort.size(), ownPort.size(), ":{port}");
    }
    std::sort(headers.begin(), headers.end());
    std::string line = method + " " + target + " " + protocol + (tls ? " (https)" : " (http)");
    for (const std::string& header : headers) line += " | " + header;
    return line;
}

std::string HeaderName(const std::string& header) { return Lower(header.substr(0, header.find(':'))); }

// Release notes of some size, in several versions, with markup and text
// outside ASCII, lines ended as an editor on Windows ends them.
std::string Notes(const std::string& language, const std::string& words) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<project code=\"Win-Orvane\">\r\n"
        "<platform name=\"windows\">\r\n";
    for (int minor = 0; minor < 40; ++minor) {
        const std::string from = "2." + std::to_string(minor / 10) + "." + std::to_string(minor % 10) + ".0";
        xml += "<version from=\"" + from + "\" to=\"2.9.9.9\"><content><info>&lt;p&gt;" + language + " " + from + ": " +
               words + "&lt;/p&gt;";
        for (int line = 0; line < 8; ++line) xml += "&lt;li&gt;" + words + " " + std::to_string(line) + "&lt;/li&gt;";
        xml += "</info></content></version>\r\n";
    }
    return xml + "</platform>\r\n</project>\r\n";
}

const std::string kEnglish =
    Notes("English notes", "Faster start, \xe2\x80\x9cquotes\xe2\x80\x9d &amp; 100 \xe2\x82\xac");
const std::string kGerman =
    Notes("Deutsche Hinweise", "Schnellerer Start, \xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f \xe6\x9b\xb4\xe6\x96\xb0");

std::string Base64(const std::string& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        unsigned v = 0;
        for (size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (size_t k = 0; k < 4; ++k) out += k <= n ? digits[(v >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

// One way the site serves the notes: the URL template's path on each server,
// what nginx answered each request of the fetch with, and whose notes the page shows.
struct Way {
    const char* what;
    bool tls;
    std::wstring path;
    std::vector<std::string> statuses;
    bool chunked;
    const std::string* shown;
};

class NginxNotesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(NginxDir().empty()) << "VR_NGINX_DIR is not set: run through nginx-notes.sh";
        ASSERT_NE(NginxPort(L"port"), 0);
        ASSERT_NE(notestest::Port(), 0) << "no loopback test server";
        ClearMachine();
        m_platformKey = RegistryKeys::kPlatformsPrefix + std::wstring(kPlatform);
        SetDword(m_platformKey, L"RetryWait", 100);
        SetString(RegistryKeys::kUpdater, L"Version", L"2.1.0.0");
        m_quit.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        PutNotes();
    }
    void TearDown() override { ClearMachine(); }

    // The same documents on both: files of nginx's site, routes of the test server.
    void PutNotes() {
        const std::wstring www = NginxDir() + L"\\www";
        auto put = [&](const std::string& path, const std::string& bytes) {
            std::wstring file = www + Utf16(path);
            std::replace(file.begin(), file.end(), L'/', L'\\');
            std::filesystem::create_directories(std::filesystem::path(file).parent_path());
            WriteBytes(file, bytes);
        };
        put(kPlace + "en-US" + kFile, kEnglish);
        put(kPlace + "de-DE" + kFile, kGerman);
        put("/english-only" + kPlace + "en-US" + kFile, kEnglish);

        const std::string english = R"({"body_base64": ")" + Base64(kEnglish) + R"("})";
        const std::string german = R"({"body_base64": ")" + Base64(kGerman) + R"("})";
        std::string routes = "{";
        for (const auto& [language, body] : {std::pair{"en-US", english}, std::pair{"de-DE", german}}) {
            const std::string place = kPlace + language + kFile;
            routes += "\"" + place + "\": " + body + ",\n";
            routes += "\"/moved" + place + R"(": {"status": 301, "location": ")" + Utf8(notestest::Url(Utf16(place))) +
                      "\"},\n";
            routes += "\"/elsewhere" + place + R"(": {"status": 302, "location": ")" +
                      Utf8(notestest::Url(Utf16(place))) + "\"},\n";
            // In pieces of 4000 bytes: several chunks.
            routes += "\"/included" + place + "\": " + body.substr(0, body.size() - 1) +
                      R"(, "chunked": true, "trickle_bytes": 4000},)" + "\n";
        }
        routes += "\"/english-only" + kPlace + "en-US" + kFile + "\": " + english + "}";
        notestest::SetRoutes(routes);
    }

    struct Fetched {
        std::string page;
        std::vector<std::wstring> log;         // Update.log but for the HTTP client's status reports
        std::vector<std::string> requests;     // Described()
        std::vector<std::string> headerNames;  // of every request
    };

    // The query's release-notes step against the URL template; what it made and sent.
    Fetched FetchFrom(const std::wstring& urlTemplate) {
        SetString(m_platformKey, L"VDRSURL", urlTemplate);
        const std::wstring page = GetReleaseNotePath();
        WriteBytes(page, "page of an earlier fetch");
        DeleteLog();
        PrepareReleaseNotePage(m_quit.Get(), UpdateSettings::GetReleaseNotesSettings(kPlatform), kPlatform, kProduct);
        return {ReadBytes(page), LogMessagesWithout(L"StatusCallback"), {}, {}};
    }

    Fetched FromTestServer(const Way& way) {
        notestest::ClearRequests();
        Fetched fetched = FetchFrom(way.tls ? notestest::TlsUrl(way.path) : notestest::Url(way.path));
        const int port = way.tls ? notestest::TlsPort() : notestest::Port();
        for (const auto& r : notestest::Requests()) {
            fetched.requests.push_back(Described(r.method, r.path, r.httpVersion, r.tls, r.headers, port));
            for (const std::string& header : r.headers) fetched.headerNames.push_back(HeaderName(header));
        }
        return fetched;
    }

    // expected: the number of requests the test server saw of the same fetch;
    // nginx logs a request once it has answered it, maybe after the client is done.
    Fetched FromNginx(const Way& way, size_t expected, std::vector<NginxLine>& lines) {
        const size_t before = NginxLog().size();
        Fetched fetched = FetchFrom(way.tls ? NginxTlsUrl(way.path) : NginxUrl(way.path));
        WaitUntil([&] { return NginxLog().size() >= before + expected; }, std::chrono::seconds(10));
        const auto log = NginxLog();
        lines.assign(log.begin() + static_cast<std::ptrdiff_t>(std::min(before, log.size())), log.end());
        const int port = NginxPort(way.tls ? L"tls-port" : L"port");
        for (const NginxLine& line : lines) {
            std::vector<std::string> sent;
            for (const std::string& header : line.headers) {
                if (!header.ends_with(": -")) sent.push_back(header);
                fetched.headerNames.push_back(HeaderName(header));
            }
            fetched.requests.push_back(
                Described(line.method, line.uri, line.protocol, line.scheme == "https", sent, port));
        }
        return fetched;
    }

    std::wstring m_platformKey;
    WinHandle m_quit;
};

}  // namespace

TEST_F(NginxNotesTest, SameRequestsAndPageAsFromTheTestServer) {
    ASSERT_EQ(GetUserLanguageTag(), L"de-DE") << "runs with a German user interface: English first, then German";
    const std::string header = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n";
    const Way ways[] = {
        {"plain HTTP", false, kTemplate, {"200", "200"}, false, &kGerman},
        {"HTTPS", true, kTemplate, {"200", "200"}, false, &kGerman},
        {"moved permanently (301)", false, L"/moved" + kTemplate, {"301", "200", "301", "200"}, false, &kGerman},
        {"found elsewhere (302)", false, L"/elsewhere" + kTemplate, {"302", "200", "302", "200"}, false, &kGerman},
        {"chunked, no length", false, L"/included" + kTemplate, {"200", "200"}, true, &kGerman},
        {"no German notes: English", false, L"/english-only" + kTemplate, {"200", "404"}, false, &kEnglish},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        const Fetched tested = FromTestServer(way);
        std::vector<NginxLine> lines;
        const Fetched real = FromNginx(way, tested.requests.size(), lines);

        // The same requests, header for header, and nothing nginx's log leaves out.
        EXPECT_EQ(real.requests, tested.requests);
        std::set<std::string> unrecorded(tested.headerNames.begin(), tested.headerNames.end());
        for (const std::string& name : real.headerNames) unrecorded.erase(name);
        std::string names;
        for (const std::string& name : unrecorded) names += " " + name;
        EXPECT_EQ(names, "") << "headers the updater sent that nginx's log_format does not record";
        // The same page, byte for byte, and the same account in Update.log.
        EXPECT_EQ(real.page, tested.page);
        EXPECT_EQ(real.log, tested.log);

        // The page holds the notes that apply to 2.1.0.0, from the document expected.
        const std::string language = way.shown == &kGerman ? "Deutsche Hinweise" : "English notes";
        EXPECT_TRUE(real.page.starts_with(header)) << real.page.substr(0, 200);
        EXPECT_NE(real.page.find(language + " 2.1.0.0: "), std::string::npos) << real.page.substr(0, 400);
        EXPECT_EQ(real.page.find(language + " 2.1.1.0: "), std::string::npos) << "a note of a later version";
        EXPECT_EQ(real.page.find(way.shown == &kGerman ? "English notes" : "Deutsche Hinweise"), std::string::npos);

        // How nginx answered: every answer plain (WinHTTP asks for no compression).
        std::vector<std::string> statuses;
        for (const NginxLine& line : lines) {
            statuses.push_back(line.status);
            EXPECT_EQ(line.contentEncoding, "-") << line.uri;
            if (line.status == "200") {
                EXPECT_EQ(line.transferEncoding, way.chunked ? "chunked" : "-") << line.uri;
                EXPECT_EQ(line.contentLength == "-", way.chunked) << line.uri << ": " << line.contentLength;
            }
        }
        EXPECT_EQ(statuses, way.statuses);
        if (!tested.requests.empty())
            std::cout << way.what << ": page of " << real.page.size() << " bytes; " << tested.requests.front() << "\n";
    }
}
