// The release-notes document under Wine: the real MSXML (msxml3), the
// machine's registry, the user's temp folder and Update.log beside this program.
#include <windows.h>

#include <gtest/gtest.h>
#include <objbase.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <thread>

#include "RegistryKeys.h"
#include "ReleaseNoteDocument.h"
#include "TempVariables.h"
#include "UpdateSettings.h"
#include "UpdaterTestSupport.h"
#include "VersionNumber.h"
#include "WinHandle.h"

using namespace updatertest;

void PrintTo(const VersionNumber& v, std::ostream* os) {
    *os << v.major << '.' << v.minor << '.' << v.build << '.' << v.revision << (v.valid ? "" : " (not valid)");
}

namespace {

// The notes as the query builds them: with the Version value the settings read.
std::wstring BuildText(const std::wstring& platform, const std::wstring& product, const std::wstring& xml) {
    return BuildReleaseNoteText(platform, product, xml, UpdateSettings::GetReferenceVersion());
}

// ---------------------------------------------------------------- versions

TEST(ParseVersionNumberTest, ExactlyFourDigitPartsEachModulo65536) {
    struct Case {
        std::wstring_view text;
        VersionNumber expected;
    };
    const VersionNumber invalid{};
    const Case cases[] = {
        {L"2.1.0.0", {2, 1, 0, 0, TRUE}},
        {L"0.0.0.0", {0, 0, 0, 0, TRUE}},
        {L"65535.65535.65535.65535", {65535, 65535, 65535, 65535, TRUE}},
        {L"007.08.0.10", {7, 8, 0, 10, TRUE}},
        {L"1.65537.0.0", {1, 1, 0, 0, TRUE}},
        {L"65536.0.0.4294967297", {0, 0, 0, 1, TRUE}},
        {L"99999999999999999999.0.0.1", {65535, 0, 0, 1, TRUE}},
        {L"", invalid},
        {L"2", invalid},
        {L"2.1", invalid},
        {L"2.1.0", invalid},
        {L"2.1.0.x", invalid},
        {L"2.1..0.0", invalid},
        {L".2.1.0", invalid},
        {L"2.1.0.", invalid},
        {L"2.1.0.0.", invalid},
        {L"2.1.0.0.0", invalid},
        {L" 2.1.0.0", invalid},
        {L"2.1.0.0 ", invalid},
        {L"+2.1.0.0", invalid},
        {L"-1.0.0.0", invalid},
        {L"0x1.0.0.0", invalid},
        {L"2,1,0,0", invalid},
        {L"1.2.3.4x", invalid},
        {std::wstring_view(L"2.1.0.0\0", 8), invalid},
        {L"\uFF12.1.0.0", invalid},  // fullwidth digit two
        {L"\u0662.1.0.0", invalid},  // Arabic-Indic digit two
    };
    for (const Case& c : cases) {
        VersionNumber v = ParseVersionNumber(c.text);
        SCOPED_TRACE(Utf8(c.text));
        EXPECT_EQ(v.major, c.expected.major);
        EXPECT_EQ(v.minor, c.expected.minor);
        EXPECT_EQ(v.build, c.expected.build);
        EXPECT_EQ(v.revision, c.expected.revision);
        EXPECT_EQ(v.valid, c.expected.valid);
    }
}

TEST(ParseVersionNumberTest, ComparesPartByPartAsUnsignedNumbers) {
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        int order;  // sign of a - b
    };
    const Case cases[] = {
        {L"1.0.0.0", L"1.0.0.1", -1},
        {L"1.0.0.65535", L"1.0.1.0", -1},         // no carry between parts
        {L"1.2.0.0", L"1.10.0.0", -1},            // numbers, not texts
        {L"2.0.0.0", L"1.65535.65535.65535", 1},  // the first difference decides
        {L"65535.0.0.0", L"1.0.0.0", 1},          // unsigned, not signed 16-bit
        {L"3.4.5.32768", L"3.4.5.32767", 1},      //
        {L"3.4.5.6", L"3.4.5.6", 0},              //
        {L"2.1", L"0.0.0.0", 0},                  // a malformed text reads as 0.0.0.0
        {L"1.65537.0.0", L"1.1.0.0", 0},          //
    };
    for (const Case& c : cases) {
        VersionNumber a = ParseVersionNumber(c.a), b = ParseVersionNumber(c.b);
        SCOPED_TRACE(Utf8(std::wstring(c.a) + L" against " + c.b));
        EXPECT_EQ(a < b, c.order < 0);
        EXPECT_EQ(a <= b, c.order <= 0);
        EXPECT_EQ(a == b, c.order == 0);
        EXPECT_EQ(a != b, c.order != 0);
        EXPECT_EQ(a >= b, c.order >= 0);
        EXPECT_EQ(a > b, c.order > 0);
    }
}

TEST(UnescapeEntitiesTest, SixFormsInTheirOrderEachOnce) {
    struct Case {
        std::wstring_view text, expected;
    };
    const Case cases[] = {
        {L"", L""},
        {L"no entities", L"no entities"},
        {L"&lt;b&gt;bold&lt;/b&gt;", L"<b>bold</b>"},
        {L"&ltb&gt;", L"<b>"},  // lt needs no semicolon
        {L"a &lt b &lt;&lt c", L"a < b << c"},
        {L"&gt", L"&gt"},  // only lt has the short form
        {L"&quot;q&quot; &apos;a&apos;", L"\"q\" 'a'"},
        {L"&amp;", L"&"},
        {L"&amp;lt;", L"&lt;"},    // amp comes last: what it makes stays
        {L"&amp;gt;", L"&gt;"},    //
        {L"&amp;amp;", L"&amp;"},  // no second pass over a replacement
        {L"&lt;lt;", L"<lt;"},     //
        {L"&&lt;lt;", L"&<lt;"},   //
        {L"&LT;&Amp;", L"&LT;&Amp;"},
        {L"&#60;&#x3C;&nbsp;", L"&#60;&#x3C;&nbsp;"},
        {L"\u65E5\u672C &lt;i&gt;\U0001F600", L"\u65E5\u672C <i>\U0001F600"},
    };
    for (const Case& c : cases) EXPECT_EQ(UnescapeEntities(c.text), c.expected) << Utf8(c.text);
}

// ---------------------------------------------------------------- selection

std::wstring Note(const std::wstring& from, const std::wstring& to, const std::wstring& text) {
    std::wstring note = L"  <version from=\"" + from;
    note += L"\" to=\"" + to;
    note += L"\">\n    <content>\n      <info>" + text;
    note += L"</info>\n    </content>\n  </version>\n";
    return note;
}

// One project with notes for two platforms; the mac notes cover every version.
std::wstring Document(const std::wstring& windowsNotes, const std::wstring& code = kPlatform) {
    std::wstring xml = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<project code=\"" + code;
    xml += L"\">\n <platform name=\"mac\">\n" + Note(L"0.0.0.0", L"65535.65535.65535.65535", L"mac note");
    xml += L" </platform>\n <platform name=\"windows\">\n" + windowsNotes;
    xml += L" </platform>\n</project>\n";
    return xml;
}

// The document with a declaration put between its XML declaration and its root.
std::wstring WithDoctype(const std::wstring& declaration, const std::wstring& xml) {
    const size_t root = xml.find(L"<project");
    return xml.substr(0, root) + declaration + L"\n" + xml.substr(root);
}

class ReleaseNoteTextTest : public ::testing::Test {
protected:
    void SetUp() override { SetReference(L"2.0.5.0"); }
    void TearDown() override { DeleteValue(RegistryKeys::kUpdater, L"Version"); }
    static void SetReference(const std::wstring& version) { SetString(RegistryKeys::kUpdater, L"Version", version); }
    static std::wstring Build(const std::wstring& xml, const std::wstring& platform = kPlatform) {
        return BuildText(platform, kProduct, xml);
    }
};

struct SelectionCase {
    const char* what;
    std::wstring reference;
    std::wstring notes;
    std::wstring expected;
};

TEST_F(ReleaseNoteTextTest, TakesTheNotesWhoseRangeHoldsTheVersionAscendingByFrom) {
    const SelectionCase cases[] = {
        {"only the range that holds the version", L"2.0.5.0",
         Note(L"2.0.0.0", L"2.0.9.9", L"A") + Note(L"2.1.0.0", L"2.1.0.9", L"B"), L"A"},
        {"both ends included; a note that does not apply keeps no place", L"2.0.5.0",
         Note(L"1.0.0.0", L"2.0.4.65535", L"before") + Note(L"1.0.0.0", L"2.0.5.0", L"ends here") +
             Note(L"2.0.5.0", L"2.0.6.0", L"starts here") + Note(L"2.0.5.1", L"3.0.0.0", L"after"),
         L"ends here<BR />starts here"},
        {"listed newest first, shown oldest first", L"2.0.5.0",
         Note(L"2.0.5.0", L"2.0.9.9", L"newer") + Note(L"2.0.0.0", L"2.0.9.9", L"older") +
             Note(L"1.0.0.0", L"9.0.0.0", L"oldest"),
         L"oldest<BR />older<BR />newer"},
        {"equal from: the one earlier in the document", L"2.0.5.0",
         Note(L"2.0.0.0", L"2.0.9.9", L"first") + Note(L"2.0.0.0", L"2.0.5.0", L"second"), L"first"},
        {"a note without text keeps no place", L"2.0.5.0",
         Note(L"2.0.0.0", L"2.0.9.9", L"") + Note(L"2.0.0.0", L"2.0.9.9", L" \n\t ") +
             L"  <version from=\"2.0.0.0\" to=\"2.0.9.9\"/>\n" + Note(L"2.0.0.0", L"2.0.9.9", L"with text"),
         L"with text"},
        {"from above to never applies", L"2.0.5.0", Note(L"2.0.9.9", L"2.0.0.0", L"reversed"), L""},
        {"parts above 65535 wrap", L"1.1.0.0",
         Note(L"1.65537.0.0", L"1.65537.0.0", L"wrapped") + Note(L"0.0.0.0", L"1.0.65536.0", L"wrapped below"),
         L"wrapped"},
        {"no note applies", L"3.0.0.0", Note(L"2.0.0.0", L"2.0.9.9", L"A"), L""},
        {"HTML escaped twice becomes tags", L"2.0.5.0",
         Note(L"2.0.0.0", L"2.0.9.9",
              L"&amp;lt;b&amp;gt;bold&amp;lt;/b&amp;gt; &amp;quot;q&amp;quot; &amp;apos;a&amp;apos; &amp;amp;"),
         L"<b>bold</b> \"q\" 'a' &"},
        {"lt escaped twice without its semicolon", L"2.0.5.0", Note(L"2.0.0.0", L"2.0.9.9", L"&amp;ltbr /&amp;gt;"),
         L"<br />"},
        {"HTML escaped once or in CDATA", L"2.0.5.0",
         Note(L"1.0.0.0", L"2.0.9.9", L"&lt;ul&gt;&lt;li&gt;x&lt;/li&gt;&lt;/ul&gt;") +
             Note(L"2.0.0.0", L"2.0.9.9", L"<![CDATA[<p class=\"n\">y &amp; z</p>]]>"),
         L"<ul><li>x</li></ul><BR /><p class=\"n\">y & z</p>"},
        {"markup written as XML elements gives its text only", L"2.0.5.0",
         Note(L"2.0.0.0", L"2.0.9.9", L"Fixed <b>a crash</b>."), L"Fixed a crash."},
        {"text beyond ASCII", L"2.0.5.0", Note(L"2.0.0.0", L"2.0.9.9", L"Gr\u00F6\u00DFe \u65E5\u672C\U0001F600"),
         L"Gr\u00F6\u00DFe \u65E5\u672C\U0001F600"},
        {"no direct version element, no note", L"2.0.5.0",
         L"  <?version from=\"2.0.0.0\" to=\"2.0.9.9\"?>\n  <!--version-->\n"
         L"  <group>" +
             Note(L"2.0.0.0", L"2.0.9.9", L"nested") + L"</group>\n" +
             L"  <Version from=\"1.0.0.0\" to=\"2.0.9.9\"><content><info>capital</info></content></Version>\n" +
             Note(L"2.0.1.0", L"2.0.9.9", L"direct"),
         L"direct"},
        {"info only as content/info, the first of them", L"2.0.5.0",
         L"  <version from=\"1.0.0.0\" to=\"2.0.9.9\"><info>bare</info></version>\n"
         L"  <version from=\"1.1.0.0\" to=\"2.0.9.9\"><content><p><info>deep</info></p></content></version>\n"
         L"  <version from=\"1.2.0.0\" to=\"2.0.9.9\"><content><info>one</info><info>two</info></content></version>\n",
         L"one"},
        {"attribute names count with their case", L"2.0.5.0",
         L"  <version FROM=\"2.0.0.0\" to=\"2.0.9.9\"><content><info>upper</info></content></version>\n", L""},
    };
    for (const SelectionCase& c : cases) {
        SetReference(c.reference);
        EXPECT_EQ(Build(Document(c.notes)), c.expected) << c.what;
    }
}

TEST_F(ReleaseNoteTextTest, MalformedRangeDropsOnlyItsOwnNote) {
    // Each would apply if read loosely (2.1 as 2.1.0.0, a missing one as 0.0.0.0).
    const std::wstring control = Note(L"1.0.0.0", L"9.0.0.0", L"control");
    for (const wchar_t* from : {L"2.0", L"2.0.0.x", L"2.0..0.0", L"2.0.0.0.0", L" 2.0.0.0", L"2.0.0.0 ", L""}) {
        EXPECT_EQ(Build(Document(Note(from, L"2.0.9.9", L"bad") + control)), L"control") << "from " << Utf8(from);
        EXPECT_EQ(Build(Document(Note(L"2.0.0.0", from, L"bad") + control)), L"control") << "to " << Utf8(from);
    }
    const wchar_t* missing[] = {
        L"  <version to=\"2.0.9.9\"><content><info>no from</info></content></version>\n",
        L"  <version from=\"2.0.0.0\"><content><info>no to</info></content></version>\n",
        L"  <version><content><info>neither</info></content></version>\n",
    };
    for (const wchar_t* note : missing) EXPECT_EQ(Build(Document(note + control)), L"control") << Utf8(note);
}

TEST_F(ReleaseNoteTextTest, WithoutAUsableVersionValueOnlyNotesFromZeroApply) {
    const std::wstring xml = Document(Note(L"0.0.0.0", L"3.0.0.0", L"from zero") +
                                      Note(L"0.0.0.1", L"3.0.0.0", L"later") + Note(L"0.0.0.0", L"0.0.0.0", L"zero"));
    EXPECT_EQ(Build(xml), L"from zero<BR />later");

    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::wstring expected;
    };
    const Case cases[] = {
        {"no value", [] { DeleteValue(RegistryKeys::kUpdater, L"Version"); }, L"from zero"},
        {"two parts", [] { SetReference(L"2.0"); }, L"from zero"},
        {"empty", [] { SetReference(L""); }, L"from zero"},
        {"a number", [] { SetDword(RegistryKeys::kUpdater, L"Version", 0x02000500); }, L"from zero"},
        {"only in the 64-bit view",
         [] {
             DeleteValue(RegistryKeys::kUpdater, L"Version");
             SetString(RegistryKeys::kUpdater, L"Version", L"2.0.5.0", REG_SZ, KEY_WOW64_64KEY);
         },
         L"from zero"},
        {"expandable string", [] { SetString(RegistryKeys::kUpdater, L"Version", L"2.0.5.0", REG_EXPAND_SZ); },
         L"from zero<BR />later"},
    };
    for (const Case& c : cases) {
        c.prepare();
        EXPECT_EQ(Build(xml), c.expected) << c.what;
    }
    DeleteKey(RegistryKeys::kUpdater, KEY_WOW64_64KEY);
}

TEST_F(ReleaseNoteTextTest, WithoutTheUpdaterKeyTheHiveRootIsNotRead) {
    DeleteKey(RegistryKeys::kUpdater);
    SetString(L"", L"Version", L"2.0.5.0");
    const std::wstring xml =
        Document(Note(L"0.0.0.0", L"3.0.0.0", L"from zero") + Note(L"2.0.0.0", L"3.0.0.0", L"2.0"));
    EXPECT_EQ(Build(xml), L"from zero");
    DeleteValue(L"", L"Version");
}

TEST_F(ReleaseNoteTextTest, UnusableDocumentsGiveNothing) {
    const std::wstring notes = Note(L"2.0.0.0", L"2.0.9.9", L"A");
    // What the log says of the document, beside the lines of the steps.
    enum class Line { None, DoesNotParse, Declaration };
    struct Case {
        const char* what;
        std::wstring xml;
        std::wstring platform = kPlatform;
        Line line = Line::Declaration;
    };
    const Case cases[] = {
        {"empty text", L"", kPlatform, Line::DoesNotParse},
        {"not XML", L"Service Unavailable", kPlatform, Line::DoesNotParse},
        {"not closed", L"<project code=\"Win-Orvane\"><platform name=\"windows\">" + notes, kPlatform,
         Line::DoesNotParse},
        {"HTML error page", L"<html><body><h1>404 Not Found</h1></body></html>", kPlatform, Line::None},
        {"another platform code", Document(notes, L"Mac-Orvane"), kPlatform, Line::None},
        {"platform code in another case", Document(notes, L"win-orvane"), kPlatform, Line::None},
        {"no windows platform",
         L"<project code=\"Win-Orvane\"><platform name=\"Windows\">" + notes + L"</platform></project>", kPlatform,
         Line::None},
        {"project not the root",
         L"<projects><project code=\"Win-Orvane\"><platform name=\"windows\">" + notes +
             L"</platform></project></projects>",
         kPlatform, Line::None},
        {"root in another case",
         L"<Project code=\"Win-Orvane\"><platform name=\"windows\">" + notes + L"</platform></Project>", kPlatform,
         Line::None},
        {"quote in the platform name", Document(notes, L"Win&quot;Orvane"), L"Win\"Orvane", Line::None},
        {"quote that would widen the expression", Document(notes), L"x\" or \"1\" = \"1", Line::None},
        {"empty platform name", Document(notes), L"", Line::None},
        // A document type declaration is refused whatever it holds.
        {"internal subset", WithDoctype(L"<!DOCTYPE project [<!ELEMENT project ANY>]>", Document(notes))},
        {"external entity", WithDoctype(L"<!DOCTYPE project [<!ENTITY secret SYSTEM \"file:///C:/windows/win.ini\">]>",
                                        Document(Note(L"2.0.0.0", L"2.0.9.9", L"&secret;")))},
        {"nested entities",
         WithDoctype(L"<!DOCTYPE project [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                     L"<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>",
                     Document(Note(L"2.0.0.0", L"2.0.9.9", L"&d;")))},
        {"external DTD", WithDoctype(L"<!DOCTYPE project SYSTEM \"http://127.0.0.1:9/notes.dtd\">", Document(notes))},
        {"declaration after a comment", WithDoctype(L"<!-- notes --><!DOCTYPE project>", Document(notes))},
    };
    const std::wstring parseLine = L"Parsing the release notes XML failed, error 0x";
    const std::wstring declarationLine =
        L"Reading the release notes (a document type declaration is refused) failed, error 13";
    for (const Case& c : cases) {
        DeleteLog();
        EXPECT_EQ(Build(c.xml, c.platform), L"") << c.what;
        const std::vector<std::wstring> lines = LogMessages();
        const size_t parseLines = std::count_if(lines.begin(), lines.end(), [&](const std::wstring& line) {
            return line.rfind(parseLine, 0) == 0 && line.size() == parseLine.size() + 8;
        });
        EXPECT_EQ(parseLines, c.line == Line::DoesNotParse ? 1u : 0u) << c.what;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), declarationLine), c.line == Line::Declaration ? 1 : 0)
            << c.what;
    }
}

TEST_F(ReleaseNoteTextTest, OnlyTheFirstWindowsPlatformAndTheProductPlaysNoPart) {
    const std::wstring xml = L"<project code=\"Win-Orvane\"><platform name=\"windows\">" +
                             Note(L"2.0.0.0", L"2.0.9.9", L"first") + L"</platform><platform name=\"windows\">" +
                             Note(L"1.0.0.0", L"2.0.9.9", L"second") + L"</platform></project>";
    for (const wchar_t* product : {L"Orvane", L"", L"Another Product"})
        EXPECT_EQ(BuildText(kPlatform, product, xml), L"first") << Utf8(product);
    // Without a declaration, and with the platform name taken as it is.
    struct Name {
        const wchar_t* platform;
        const wchar_t* code;  // as written in the XML
    };
    for (Name n : {Name{L"mac os", L"mac os"}, Name{L"Win'Orvane", L"Win'Orvane"}, Name{L"Win]Orvane", L"Win]Orvane"},
                   Name{L"Win&Orvane", L"Win&amp;Orvane"}, Name{L"Win<Orvane/>", L"Win&lt;Orvane/&gt;"},
                   Name{L"\u65E5\u672C", L"\u65E5\u672C"}}) {
        std::wstring xml = L"<project code=\"" + std::wstring(n.code) + L"\"><platform name=\"windows\">";
        xml += Note(L"2.0.0.0", L"2.0.9.9", L"named") + L"</platform></project>";
        EXPECT_EQ(BuildText(n.platform, kProduct, xml), L"named") << Utf8(n.platform);
    }
}

// ---------------------------------------------------------------- COM

enum class Apartment { None, Single, Multi };

// Runs BuildReleaseNoteText on a new thread in the given apartment; afterwards
// tells whether that thread still had COM as it had it before.
struct ComRun {
    std::wstring fragment;
    bool unchanged = false;
};
ComRun RunOnThread(Apartment apartment, const std::wstring& xml) {
    ComRun run;
    std::thread([&] {
        if (apartment == Apartment::Single) CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (apartment == Apartment::Multi) CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        run.fragment = BuildText(kPlatform, kProduct, xml);
        // S_OK: COM was off; S_FALSE: on in this apartment; RPC_E_CHANGED_MODE: on in the other.
        HRESULT single = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (SUCCEEDED(single)) CoUninitialize();
        switch (apartment) {
            case Apartment::None: run.unchanged = single == S_OK; break;
            case Apartment::Single: run.unchanged = single == S_FALSE; break;
            case Apartment::Multi: run.unchanged = single == RPC_E_CHANGED_MODE; break;
        }
        if (apartment != Apartment::None) CoUninitialize();
    }).join();
    return run;
}

TEST_F(ReleaseNoteTextTest, LeavesTheThreadsComAsItFoundItOnEveryPath) {
    const std::wstring good = Document(Note(L"2.0.0.0", L"2.0.9.9", L"A"));
    struct Case {
        const char* what;
        std::wstring xml;
        std::wstring expected;
    };
    const Case cases[] = {
        {"notes", good, L"A"},
        {"not XML", L"<<<", L""},
        {"no project", Document(L"", L"Other"), L""},
    };
    for (Apartment apartment : {Apartment::None, Apartment::Single, Apartment::Multi}) {
        for (const Case& c : cases) {
            ComRun run = RunOnThread(apartment, c.xml);
            EXPECT_EQ(run.fragment, c.expected) << c.what << ", apartment " << static_cast<int>(apartment);
            EXPECT_TRUE(run.unchanged) << c.what << ", apartment " << static_cast<int>(apartment);
        }
    }
}

// ---------------------------------------------------------------- page

const std::string kMetaLine = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n";

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool ThreadImpersonates() {
    HANDLE token = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) return false;
    CloseHandle(token);
    return true;
}

std::wstring TempPath() {
    wchar_t temp[MAX_PATH + 1] = L"";
    DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    return std::wstring(temp, n <= MAX_PATH ? n : 0);
}

class ReleaseNotePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        DeleteLog();
        RemoveTree(TempPath() + L"Veltrana");
    }
    void TearDown() override {
        RemoveTree(TempPath() + L"Veltrana");
        DeleteLog();
    }
};

TEST_F(ReleaseNotePageTest, PathIsTheTempFolderWithItsOwnFolderMadeWhenMissing) {
    const std::wstring folder = TempPath() + L"Veltrana";
    ASSERT_FALSE(Exists(folder));
    EXPECT_EQ(GetReleaseNotePath(), folder + L"\\VRUpdateReleaseNote.htm");
    EXPECT_TRUE(Exists(folder));
    EXPECT_FALSE(Exists(folder + L"\\VRUpdateReleaseNote.htm"));
    EXPECT_FALSE(ThreadImpersonates());

    // Missing parents are made too.
    const std::wstring scratch = TempFolder(L"release-note-path");
    {
        TempVariables temp(scratch + L"\\a\\b");
        EXPECT_EQ(GetReleaseNotePath(), scratch + L"\\a\\b\\Veltrana\\VRUpdateReleaseNote.htm");
    }
    EXPECT_TRUE(Exists(scratch + L"\\a\\b\\Veltrana"));
    RemoveTree(scratch);
}

TEST_F(ReleaseNotePageTest, PageIsTheMetaLineAndTheFragmentInUtf8) {
    const std::wstring fragment = L"<p>Gr\u00F6\u00DFe \u65E5\u672C \U0001F600</p><BR /><p>two</p>";
    const std::string utf8 =
        "<p>Gr\xC3\xB6\xC3\x9F"
        "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80</p><BR /><p>two</p>";
    WriteTmpReleaseNoteFile(fragment);
    EXPECT_EQ(ReadBytes(GetReleaseNotePath()), kMetaLine + utf8);
    EXPECT_EQ(LogMessages(), std::vector<std::wstring>{L"WriteTmpReleaseNoteFile success"});
    EXPECT_FALSE(ThreadImpersonates());

    // A shorter page replaces the longer one as a whole.
    WriteTmpReleaseNoteFile(L"x");
    EXPECT_EQ(ReadBytes(GetReleaseNotePath()), kMetaLine + "x");
    EXPECT_EQ(LogCount(L"WriteTmpReleaseNoteFile success"), 2u);
}

TEST_F(ReleaseNotePageTest, EmptyFragmentLeavesAnEmptyPage) {
    const std::wstring page = GetReleaseNotePath();
    WriteTmpReleaseNoteFile(L"<p>old notes</p>");
    ASSERT_FALSE(ReadBytes(page).empty());
    DeleteLog();
    WriteTmpReleaseNoteFile(L"");
    EXPECT_TRUE(Exists(page));
    EXPECT_EQ(ReadBytes(page), "");
    EXPECT_EQ(LogMessages(), std::vector<std::wstring>{L"Download release note file failed"});

    // Also when neither the page nor its folder were there.
    RemoveTree(TempPath() + L"Veltrana");
    WriteTmpReleaseNoteFile(L"");
    EXPECT_TRUE(Exists(page));
    EXPECT_EQ(ReadBytes(page), "");
    EXPECT_FALSE(ThreadImpersonates());
}

TEST_F(ReleaseNotePageTest, PageThatCannotBeOpenedIsLoggedAndKept) {
    const std::wstring page = GetReleaseNotePath();
    WriteTmpReleaseNoteFile(L"old");
    DeleteLog();
    {
        // A reader that shares no writing.
        WinHandle reader(CreateFileW(page.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(reader);
        WriteTmpReleaseNoteFile(L"new");
    }
    EXPECT_EQ(ReadBytes(page), kMetaLine + "old");
    std::vector<LogEntry> log = ReadLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].message, L"Open tmp release note file error, file name:" + page);
    EXPECT_EQ(log[0].error, ERROR_SHARING_VIOLATION);
}

TEST_F(ReleaseNotePageTest, WithoutATempFolderThereIsNoPage) {
    // Longer than the temp folder may be: the system gives none.
    const std::wstring scratch = TempFolder(L"release-note-cwd");
    wchar_t cwd[MAX_PATH + 1] = L"";
    GetCurrentDirectoryW(MAX_PATH + 1, cwd);
    SetCurrentDirectoryW(scratch.c_str());
    {
        TempVariables temp(L"C:\\" + std::wstring(300, L'x'));
        EXPECT_EQ(GetReleaseNotePath(), L"");
        WriteTmpReleaseNoteFile(L"notes");
        WriteTmpReleaseNoteFile(L"");
    }
    SetCurrentDirectoryW(cwd);
    EXPECT_FALSE(Exists(scratch + L"\\Veltrana")) << "nothing in the current directory";
    EXPECT_EQ(LogMessages(), (std::vector<std::wstring>{L"Open tmp release note file error, file name:",
                                                        L"Download release note file failed"}));
    RemoveTree(scratch);
}

// ---------------------------------------------------------------- nesting

// The query thread takes the program's default stack (2 MiB from the
// linker); 1 MiB is the least either system gives a thread (Windows' usual
// default; Wine makes none smaller).
constexpr SIZE_T kQueryThreadStack = SIZE_T{1} << 20;

DWORD WINAPI RunWork(LPVOID work) {
    (*static_cast<const std::function<void()>*>(work))();
    return 7;
}

// Runs work on a thread of that stack; its exit code (a stack overflow ends
// the whole test program instead).
DWORD RunOnQueryThreadStack(const std::function<void()>& work) {
    WinHandle thread(CreateThread(nullptr, kQueryThreadStack, RunWork, const_cast<std::function<void()>*>(&work),
                                  STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (!thread) return 0;
    WaitForSingleObject(thread.Get(), INFINITE);
    DWORD code = 0;
    GetExitCodeThread(thread.Get(), &code);
    return code;
}

// <b> nested that many times around a word.
std::wstring Nested(int levels, const std::wstring& word) {
    std::wstring xml;
    for (int i = 0; i < levels; ++i) xml += L"<b>";
    xml += word;
    for (int i = 0; i < levels; ++i) xml += L"</b>";
    return xml;
}

// A document nested deeper than 128 elements reaches no parser: the notes
// are refused as a document type declaration is, with an empty page and a
// line that says why.
TEST_F(ReleaseNotePageTest, DeeplyNestedNotesAreRefusedOnTheQueryThreadsStack) {
    SetString(RegistryKeys::kUpdater, L"Version", L"2.0.5.0");
    std::wstring deepAfterTheNote = Document(Note(L"2.0.0.0", L"2.0.9.9", L"A"));
    std::wstring deep;
    for (int i = 0; i < 100000; ++i) deep += L"<a>";
    for (int i = 0; i < 100000; ++i) deep += L"</a>";
    deepAfterTheNote.insert(deepAfterTheNote.rfind(L"</project>"), deep);
    struct Case {
        const char* what;
        std::wstring xml;
        std::string page;  // empty: refused
    };
    // project, platform, version, content and info are five levels.
    const Case cases[] = {
        {"a note, then 100,000 elements nested", deepAfterTheNote, ""},
        {"128 deep", Document(Note(L"2.0.0.0", L"2.0.9.9", Nested(123, L"deep"))), kMetaLine + "deep"},
        {"129 deep", Document(Note(L"2.0.0.0", L"2.0.9.9", Nested(124, L"deep"))), ""},
    };
    const std::vector<std::wstring> refused = {
        L"Reading the release notes (elements nested deeper than 128 are refused) failed, error 13",
        L"Download release note file failed"};
    for (const Case& c : cases) {
        DeleteLog();
        EXPECT_EQ(RunOnQueryThreadStack([&] { WriteTmpReleaseNoteFile(BuildText(kPlatform, kProduct, c.xml)); }), 7u)
            << c.what;
        EXPECT_EQ(ReadBytes(GetReleaseNotePath()), c.page) << c.what;
        EXPECT_EQ(LogMessages(),
                  c.page.empty() ? refused : std::vector<std::wstring>{L"WriteTmpReleaseNoteFile success"})
            << c.what;
    }
    DeleteValue(RegistryKeys::kUpdater, L"Version");
}

}  // namespace

TEST(DocumentTypeDeclarationTest, FoundOnlyInThePrologBeforeTheRoot) {
    struct Case {
        const wchar_t* xml;
        bool declared;
    };
    const Case cases[] = {
        {L"<!DOCTYPE project><project/>", true},
        {L"\xFEFF<?xml version=\"1.0\"?>\r\n<!DOCTYPE project [<!ENTITY a \"b\">]><project/>", true},
        {L"<?xml version=\"1.0\"?><!-- a -- b --><?pi x?> <!doctype project><project/>", true},
        {L"<!ENTITY a \"b\"><project/>", true},
        {L"<?xml version=\"1.0\"?><project/>", false},
        {L"<project><content><info>&lt;!DOCTYPE x&gt;</info></content></project>", false},
        {L"<project><![CDATA[<!DOCTYPE x>]]></project>", false},
        {L"<!-- <!DOCTYPE x> --><project/>", false},
        {L"", false},
        {L"<!-- never closed <!DOCTYPE x>", false},
    };
    for (const Case& c : cases) EXPECT_EQ(HasDocumentTypeDeclaration(c.xml), c.declared) << "case " << (&c - cases);
}

TEST(ElementDepthTest, FirstElementDeeperThanTheLimit) {
    constexpr size_t none = std::wstring_view::npos;
    struct Case {
        const wchar_t* what;
        const wchar_t* xml;
        size_t limit;
        size_t deeper;  // where the first element too deep begins
    };
    const Case cases[] = {
        {L"nothing", L"", 0, none},
        {L"the root alone", L"<a/>", 1, none},
        {L"the root is at depth 1", L"<a/>", 0, 0},
        {L"a child", L"<a><b/></a>", 1, 3},
        {L"an empty element with a space", L"<a><b /></a>", 1, 3},
        {L"siblings stay at their depth", L"<a><b></b><c></c><d/></a>", 2, none},
        {L"empty elements leave nothing open", L"<a><b/><b/><b/><b/></a>", 2, none},
        {L"an end tag with a space", L"<a></a ><b/>", 1, none},
        {L"a comment", L"<a><!-- <b><c> --></a>", 1, none},
        {L"a CDATA section", L"<a><![CDATA[<b><c>]]></a>", 1, none},
        {L"a processing instruction", L"<a><?pi <b><c> ?></a>", 1, none},
        {L"\">\" in an attribute value", L"<a t='>'><b/></a>", 1, 9},
        {L"\"<\" in an attribute value", L"<a t=\"<b>\"><c/></a>", 1, 11},
        {L"a \"/\" in an attribute value", L"<a><b t=\"/\"><c/></b></a>", 2, 12},
        {L"a \"<\" that begins no tag", L"<a>1 < 2<b/></a>", 1, 8},
        {L"a name beyond ASCII", L"<a><\u00E9t\u00E9/></a>", 1, 3},
        {L"more end tags than start tags", L"</a></a><b><c/></b>", 1, 11},
        {L"a comment never closed", L"<a><!-- <b>", 1, none},
        {L"a tag never closed", L"<a><b", 1, none},
        {L"after the prolog", L"<?xml version=\"1.0\"?>\n<!-- x -->\n<a><b><c/></b></a>", 2, 39},
    };
    for (const Case& c : cases) EXPECT_EQ(FindElementDeeperThan(c.xml, c.limit), c.deeper) << Utf8(c.what);
}
