/*
 * Exercises the release notes download against a test HTTP server, from the URL template in the
 * registry to the returned text and the lines logged on the way. A test first sets the server's
 * routes and any registry values, then fetches, and afterwards compares the text, the recorded
 * request paths and the log. English is requested first and the user interface language second, so
 * some expectations depend on the language of the run, and two tests skip themselves in other
 * languages. Registry, log, recorded requests and temporary files outlive a single fetch, which is
 * why the fixture and several loops clear them before comparing.
 */
#include <gtest/gtest.h>

#include <thread>

#include "CSimpleDownloader.h"
#include "NotesServer.h"
#include "RegistryKeys.h"
#include "ReleaseNotesFetch.h"
#include "UpdateSettings.h"
#include "UpdaterTestSupport.h"
#include "WinHandle.h"

using namespace updatertest;

namespace {
// The notes' settings as the query reads them from the registry.
ReleaseNotesSettings Settings() { return UpdateSettings::GetReleaseNotesSettings(kPlatform); }
const std::wstring kTemplatePath = L"/{PLATFORM}/updatenotes/{LAN}/{PLATFORM}.xml";
const std::string kEnglishPath = "/Win-Orvane/updatenotes/en-US/Win-Orvane.xml";
const std::string kGermanPath = "/Win-Orvane/updatenotes/de-DE/Win-Orvane.xml";
constexpr wchar_t kDefaultTemplate[] = L"http://releasenotes.veltrana.com/{PLATFORM}/updatenotes/{LAN}/{PLATFORM}.xml";

// Packs three bytes into 24 bits and emits them as four 6-bit digits. A final group of n bytes
// yields n + 1 digits and is padded with '=': "A" (0x41) becomes 0x410000, whose first two digits
// are both 16, giving "QQ==". Empty input gives an empty string.
std::string Base64(const std::string& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        size_t n = std::min<size_t>(3, bytes.size() - i);
        unsigned v = 0;
        // The cast to unsigned char keeps a byte such as 0xE9 from being sign-extended over the
        // bits already collected.
        for (size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (size_t k = 0; k < 4; ++k) out += k <= n ? digits[(v >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

class ReleaseNotesFetchTest : public ::testing::Test {
protected:
    // Runs after ClearMachine so that the platform key holds just these two values. The quit event
    // is manual-reset and starts unsignalled: once a test sets it, it stays set for any number of
    // waits.
    void SetUp() override {
        ClearMachine();
        m_platformKey = RegistryKeys::kPlatformsPrefix + std::wstring(kPlatform);
        SetDword(m_platformKey, L"RetryWait", 100);
        SetString(m_platformKey, L"VDRSURL", notestest::Url(kTemplatePath));
        m_quit.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        notestest::ClearRequests();
        DeleteLog();
    }
    void TearDown() override {
        ExpectNoTemporaryFiles();
        ClearMachine();
    }
    // Settings are read again on each call, so a registry change made by a test after SetUp takes
    // effect at its next fetch.
    std::wstring Fetch() { return DownloadVDRS(m_quit.Get(), Settings(), kPlatform, kProduct); }
    static std::vector<std::string> RequestedPaths() {
        std::vector<std::string> paths;
        for (const auto& request : notestest::Requests()) paths.push_back(request.path);
        return paths;
    }
    // A failed attribute query counts as "file absent". Called from TearDown and also inside
    // loops, so that a leftover is reported with the case that caused it.
    static void ExpectNoTemporaryFiles() {
        for (const wchar_t* part : {L"VDRS", L"DOWNLOADTMP", L"VDRSLAN"})
            EXPECT_EQ(GetFileAttributesW(GetModuleTempFile(part).c_str()), INVALID_FILE_ATTRIBUTES) << Utf8(part);
    }
    std::wstring m_platformKey;
    WinHandle m_quit;
};
}  // namespace

TEST(ReleaseNotesNamesTest, TempFilesAndTemplate) {
    EXPECT_EQ(GetModuleTempFile(L"VDRS"), BuildTreePath("VRupdate_VDRS.tmp")) << "beside this program";
    EXPECT_EQ(UpdateSettings::DefaultVDRSURL(), kDefaultTemplate);
    std::wstring tag = GetUserLanguageTag();
    // Must be an ASSERT: the next check indexes up to tag[3], which relies on this length.
    ASSERT_EQ(tag.size(), 5u) << Utf8(tag);
    EXPECT_TRUE(iswlower(tag[0]) && tag[2] == L'-' && iswupper(tag[3])) << Utf8(tag);
}

TEST_F(ReleaseNotesFetchTest, TemplateSetting) {
    struct Case {
        const char* what;
        void (*prepare)(const std::wstring& key);
        std::wstring expected;
    };
    const Case cases[] = {
        {"string", [](const std::wstring& key) { SetString(key, L"VDRSURL", L"http://h/{LAN}"); }, L"http://h/{LAN}"},
        {"not a string", [](const std::wstring& key) { SetDword(key, L"VDRSURL", 5); }, kDefaultTemplate},
        {"missing value", [](const std::wstring& key) { DeleteValue(key, L"VDRSURL"); }, kDefaultTemplate},
        {"missing key", [](const std::wstring& key) { DeleteKey(key); }, kDefaultTemplate},
    };
    // The cases share one key and build on each other: the string is overwritten by a number, then
    // the value is deleted, then the whole key. Deleting the key has to stay last.
    for (const Case& c : cases) {
        c.prepare(m_platformKey);
        EXPECT_EQ(Settings().urlTemplate, c.expected) << c.what;
    }
}

TEST_F(ReleaseNotesFetchTest, EnglishUserInterfaceFetchesOnce) {
    if (GetUserDefaultUILanguage() != 0x0409) GTEST_SKIP() << "runs with an English user interface";
    notestest::SetRoutes(R"({")" + kEnglishPath + R"(": {"body": "<project>\r\nEnglish \u00e9</project>"}})");
    EXPECT_EQ(Fetch(), L"<project>\nEnglish \u00e9</project>") << "read in text mode, as UTF-8";
    // With an English user interface both languages are en-US, so a second request for the same
    // document would fail this comparison.
    EXPECT_EQ(RequestedPaths(), std::vector<std::string>{kEnglishPath});
    EXPECT_EQ(LogMessagesWithout(L"StatusCallback"),
              (std::vector<std::wstring>{L"VDRS start Query: platform:Win-Orvane, Lan:en-US",
                                         L"VDRS: found en-US successfully."}));
}

// Runs in the test run with a German user interface (LC_ALL=de_DE.UTF-8).
TEST_F(ReleaseNotesFetchTest, UserLanguageAfterEnglish) {
    if (GetUserDefaultUILanguage() != 0x0407) GTEST_SKIP() << "runs with a German user interface";
    EXPECT_EQ(GetUserLanguageTag(), L"de-DE");
    struct Case {
        const char* what;
        std::string german;  // behaviour of the German document
        std::wstring result;
        // Left empty, the log is not compared for that case.
        std::vector<std::wstring> lines;
    };
    // The second download decides what happens to the first: a 404 or 503 leaves the English text
    // in place, while a 200 without a body counts as success and replaces it with nothing.
    const Case cases[] = {
        {"both arrive",
         R"({"body": "Deutsch"})",
         L"Deutsch",
         {L"VDRS start Query: platform:Win-Orvane, Lan:en-US", L"VDRS: found en-US successfully.",
          L"VDRS start Query: platform:Win-Orvane, Lan:de-DE", L"VDRS: found de-DE successfully."}},
        {"German missing keeps English",
         R"({"status": 404})",
         L"English",
         {L"VDRS start Query: platform:Win-Orvane, Lan:en-US", L"VDRS: found en-US successfully.",
          L"VDRS start Query: platform:Win-Orvane, Lan:de-DE", L"HTTP status code is no 200, it's 404.",
          L"Http status code is error: quit.", L"VDRS: other error, de-DE, abort."}},
        {"German server trouble keeps English", R"({"status": 503})", L"English", {}},
        {"German empty", R"({"status": 200})", L"", {}},
    };
    for (const Case& c : cases) {
        DeleteLog();
        notestest::ClearRequests();
        notestest::SetRoutes(R"({")" + kEnglishPath + R"(": {"body": "English"}, ")" + kGermanPath + R"(": )" +
                             c.german + "}");
        EXPECT_EQ(Fetch(), c.result) << c.what;
        auto paths = RequestedPaths();
        // A lower bound, not an exact count, so further requests after the first two are accepted.
        // It also guards the two index accesses below.
        ASSERT_GE(paths.size(), 2u) << c.what;
        EXPECT_EQ(paths[0], kEnglishPath) << c.what;
        EXPECT_EQ(paths[1], kGermanPath) << c.what;
        if (!c.lines.empty()) {
            EXPECT_EQ(LogMessagesWithout(L"StatusCallback"), c.lines) << c.what;
        }
        ExpectNoTemporaryFiles();
    }
}

// Without an event the call returns empty text before any request is sent. With the event already
// set, the English document is available on the server, yet the fetch must end as an abort and log
// no success.
TEST_F(ReleaseNotesFetchTest, QuitEventMissingOrSet) {
    EXPECT_EQ(DownloadVDRS(nullptr, Settings(), kPlatform, kProduct), L"");
    EXPECT_EQ(LogMessages(), std::vector<std::wstring>{L"DownloadVDRS, wait handle is NULL"});
    EXPECT_TRUE(notestest::Requests().empty());

    DeleteLog();
    notestest::SetRoutes(R"({")" + kEnglishPath + R"(": {"body": "English"}})");
    SetEvent(m_quit.Get());
    EXPECT_EQ(Fetch(), L"");
    EXPECT_TRUE(LogHas(L"VDRS: other error, en-US, abort."));
    for (const std::wstring& m : LogMessages()) EXPECT_EQ(m.find(L"successfully"), std::wstring::npos) << Utf8(m);
}

TEST_F(ReleaseNotesFetchTest, DocumentBytes) {
    // The zero byte is appended as a counted string because a literal would end there. The body is
    // 2101 bytes: the first read of 1023 holds 1000 A, the zero and 22 B, and those 22 are
    // dropped. The remaining 1078 bytes contain no zero and survive whole, hence 2101 - 1023.
    std::string zeroInChunk = std::string(1000, 'A') + std::string(1, '\0') + std::string(1100, 'B');
    // Each read of 1023 bytes is kept up to its first zero byte.
    std::wstring zeroKept = std::wstring(1000, L'A') + std::wstring(2101 - 1023, L'B');
    struct Case {
        const char* what;
        std::string body;
        std::wstring result;
        bool notUtf8 = false;  // says so in the log
    };
    // In the second body, 0xE9 opens a three-byte UTF-8 sequence but is followed by a space, so
    // conversion fails and the result is empty.
    const Case cases[] = {
        {"zero byte in a chunk", zeroInChunk, zeroKept},
        {"not UTF-8", "caf\xe9 au lait", L"", true},
        {"CR LF", "a\r\nb\r\n", L"a\nb\n"},
        {"empty", "", L""},
    };
    const std::wstring notUtf8Line =
        L"Reading the release notes as UTF-8 failed, error " + std::to_wstring(ERROR_NO_UNICODE_TRANSLATION);
    for (const Case& c : cases) {
        DeleteLog();
        std::string base64 = Base64(c.body);
        // Base64 carries bytes that JSON text could not hold. Both paths serve the same body, so
        // the expected text is the same under an English or a German user interface; the single
        // log line expected below means one conversion per fetch, not one per document.
        notestest::SetRoutes(R"({")" + kEnglishPath + R"(": {"body_base64": ")" + base64 + R"("}, ")" + kGermanPath +
                             R"(": {"body_base64": ")" + base64 + R"("}})");
        EXPECT_EQ(Fetch(), c.result) << c.what;
        EXPECT_EQ(LogCount(notUtf8Line), c.notUtf8 ? 1u : 0u) << c.what;
        ExpectNoTemporaryFiles();
    }
}

// The notes arrived but cannot be handed on (here someone holds the
// document's file meanwhile): the log names the copy and its error.
TEST_F(ReleaseNotesFetchTest, NotesThatCannotBeCopiedAreLogged) {
    const std::wstring output = GetModuleTempFile(L"COPYTEST");
    // The delay keeps the response back long enough for the other thread to notice the request and
    // open the output file before the copy is attempted.
    notestest::SetRoutes(R"({")" + kEnglishPath + R"(": {"body": "English", "delay_ms": 1500}})");
    WinHandle holder;
    std::thread meanwhile([&] {
        WaitUntil([] { return !notestest::Requests().empty(); });
        // Share mode 0 denies others access while the handle is open, which makes the copy fail
        // with error 32, a sharing violation. OPEN_EXISTING requires the output file to be there
        // already when the request is seen; the check of holder after the join confirms it.
        holder.Reset(CreateFileW(output.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    });
    DWORD result = 0;
    // The return value 1 and DOWNLOAD_OK describe the download alone; the failed copy shows up
    // just in the log.
    EXPECT_EQ(DownloadVDRSByLan(m_quit.Get(), Settings(), kPlatform, kProduct, L"en-US", output, &result), 1);
    meanwhile.join();
    EXPECT_TRUE(holder);
    // The handle must be closed before DeleteFileW below, since it shares no delete access. This
    // file's name is not among those the fixture checks, so the test removes it itself.
    holder.Reset();
    EXPECT_EQ(result, static_cast<DWORD>(CSimpleDownloader::DOWNLOAD_OK));
    EXPECT_TRUE(LogHas(L"VDRS: found en-US successfully."));
    EXPECT_TRUE(LogHas(L"CopyFileW of the release notes failed, error 32")) << Utf8(ReadLogText());
    DeleteFileW(output.c_str());
}

TEST_F(ReleaseNotesFetchTest, PlaceholdersAreFilledIn) {
    struct Case {
        std::wstring templatePath;
        std::string requested;
    };
    // Covers a placeholder used twice, one inside the query string, and a template with none,
    // which must be requested unchanged.
    const Case cases[] = {
        {L"/{PLATFORM}/{PRODUCT}/{LAN}/{PLATFORM}.xml", "/Win-Orvane/Orvane/en-US/Win-Orvane.xml"},
        {L"/fixed/{PLATFORM}.xml?lang={LAN}", "/fixed/Win-Orvane.xml?lang=en-US"},
        {L"/no/placeholders.xml", "/no/placeholders.xml"},
    };
    for (const Case& c : cases) {
        notestest::ClearRequests();
        SetString(m_platformKey, L"VDRSURL", notestest::Url(c.templatePath));
        notestest::SetRoutes(R"({")" + c.requested + R"(": {"body": "x"}})");
        Fetch();
        auto paths = RequestedPaths();
        ASSERT_FALSE(paths.empty());
        // Just the first path is compared, because a user interface in another language may add a
        // second request.
        EXPECT_EQ(paths[0], c.requested);
    }
}
