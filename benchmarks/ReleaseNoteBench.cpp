// The release-notes document, timed: BuildReleaseNoteText on a release-notes
// XML of about 5 MB (10,000 notes, most of them for other platforms), with
// MSXML's loadXML alone beside it for scale.
//   ReleaseNoteBench.exe [RUNS]
#include <windows.h>

#include <msxml2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ComApartment.h"
#include "ComBstr.h"
#include "ReleaseNoteDocument.h"
#include "WinHandle.h"

#include "BenchSupport.h"

using bench::Seconds;

namespace {

// Serves both as the project code BuildXml writes and as the first argument of
// BuildReleaseNoteText, so the two agree.
constexpr wchar_t kPlatform[] = L"Win-Orvane";
constexpr wchar_t kReference[] = L"2.10.50.0";
constexpr int kNotes = 10000;
const wchar_t* const kPlatforms[] = {L"mac", L"linux", L"windows", L"android", L"ios"};

// One release's notes as the server writes them: HTML escaped once.
std::wstring NoteHtml(int n) {
    // Parsing the XML takes this one layer of escaping off, so the info element's text then holds
    // real HTML tags. The doubly escaped items below keep an entity after that, such as "&amp;",
    // which gives the entity decoding work to do.
    std::wstring html = L"&lt;h3&gt;Release ";
    html += std::to_wstring(n);
    html += L"&lt;/h3&gt;&lt;ul&gt;";
    const wchar_t* items[] = {
        L"Fixed a crash when the remote session was closed while a file transfer was still running.",
        L"The connection dialog remembers the last &lt;b&gt;ten&lt;/b&gt; addresses.",
        L"Faster screen updates on high-resolution displays &amp;amp; multiple monitors.",
        L"Clipboard sharing keeps &amp;quot;rich text&amp;quot; formatting.",
    };
    for (const wchar_t* item : items) {
        html += L"&lt;li&gt;";
        html += item;
        html += L"&lt;/li&gt;";
    }
    html += L"&lt;/ul&gt;";
    return html;
}

std::wstring Version(int major, int minor, int build) {
    std::wstring v = std::to_wstring(major);
    v += L'.';
    v += std::to_wstring(minor);
    v += L'.';
    v += std::to_wstring(build);
    v += L".0";
    return v;
}

// Notes round-robin over the platforms; per platform, ranges
// 2.m.b.0 - 2.(m+1).0.0 for the i-th note (m = i / 100, b = i % 100).
std::wstring BuildXml(size_t& windowsNotes) {
    const size_t platforms = std::size(kPlatforms);
    // Notes are dealt out in turn but the XML groups them by platform, so each platform's text is
    // gathered apart and joined at the end.
    std::vector<std::wstring> bodies(platforms);
    windowsNotes = 0;
    for (int n = 0; n < kNotes; ++n) {
        const size_t p = static_cast<size_t>(n) % platforms;
        const int i = n / static_cast<int>(platforms);
        std::wstring& body = bodies[p];
        body += L"    <version from=\"";
        body += Version(2, i / 100, i % 100);
        body += L"\" to=\"";
        body += Version(2, i / 100 + 1, 0);
        body += L"\">\n      <content>\n        <info>";
        body += NoteHtml(n);
        body += L"</info>\n      </content>\n    </version>\n";
        // Adds 0 or 1. The view makes this a comparison of the text, where two bare pointers would
        // compare addresses. With 10,000 notes over five platforms the count ends at 2000.
        windowsNotes += std::wstring_view(kPlatforms[p]) == L"windows";
    }
    std::wstring xml = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<project code=\"";
    xml += kPlatform;
    xml += L"\">\n";
    for (size_t p = 0; p < platforms; ++p) {
        xml += L"  <platform name=\"";
        xml += kPlatforms[p];
        xml += L"\">\n";
        xml += bodies[p];
        xml += L"  </platform>\n";
    }
    xml += L"</project>\n";
    return xml;
}

// With no output buffer the call only measures. The length is passed explicitly, so no terminator
// is counted.
size_t Utf8Size(const std::wstring& text) {
    return static_cast<size_t>(
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr));
}

// MSXML's part alone: a new document and loadXML, as BuildReleaseNoteText makes them.
bool LoadOnly(const std::wstring& xml) {
    constexpr CLSID kDomDocument = {0x2933BF90, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
    // Declared before the document pointer and the string, so it is destroyed after them.
    ComApartment com;
    ComPtr<IXMLDOMDocument> document;
    if (FAILED(CoCreateInstance(kDomDocument, nullptr, CLSCTX_SERVER, IID_IXMLDOMDocument,
                                reinterpret_cast<void**>(document.Out()))))
        return false;
    ComBstr source(xml);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    // loadXML reports a malformed document with S_FALSE, which is a success code, so the result is
    // compared with S_OK itself.
    return source && document->loadXML(source.Get(), &loaded) == S_OK && loaded == VARIANT_TRUE;
}

// Sorts its own copy, so the caller's order stays. The list must not be empty; for an even count
// the upper of the two middle values is returned, the third smallest of four.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // _wtoi gives 0 for text that is no number, which becomes one run. At least one run is needed,
    // since Median and the minimum and maximum below read an element.
    const int runs = argc > 1 ? std::max(1, _wtoi(argv[1])) : 7;
    size_t windowsNotes = 0;
    const std::wstring xml = BuildXml(windowsNotes);

    // Untimed, so that costs paid only on the first call stay out of the figures.
    std::wstring fragment = BuildReleaseNoteText(kPlatform, L"Orvane", xml, kReference);  // warm-up
    std::vector<double> build, load;
    bool loadedAll = true;
    for (int run = 0; run < runs; ++run) {
        double start = Seconds();
        fragment = BuildReleaseNoteText(kPlatform, L"Orvane", xml, kReference);
        build.push_back(Seconds() - start);
        start = Seconds();
        // LoadOnly stands on the left so that it runs even after an earlier failure; the other way
        // round, the short circuit would leave an empty timing.
        loadedAll = LoadOnly(xml) && loadedAll;
        load.push_back(Seconds() - start);
    }
    const size_t separators = [&] {
        size_t count = 0;
        // The generated notes hold no such break themselves, so each one found is a joint between
        // two notes: 50 of them mean 51 notes.
        for (size_t at = fragment.find(L"<BR />"); at != std::wstring::npos; at = fragment.find(L"<BR />", at + 1))
            ++count;
        return count;
    }();

    std::printf("xml_bytes=%zu notes=%d windows_notes=%zu platforms=%zu reference=%ls runs=%d\n", Utf8Size(xml), kNotes,
                windowsNotes, std::size(kPlatforms), kReference, runs);
    std::printf("build_median_seconds=%.6f build_min_seconds=%.6f build_max_seconds=%.6f\n", Median(build),
                *std::min_element(build.begin(), build.end()), *std::max_element(build.begin(), build.end()));
    std::printf("loadxml_median_seconds=%.6f loaded=%d\n", Median(load), loadedAll ? 1 : 0);
    // An empty fragment has no separators either, so it is told apart here or it would count as
    // one note.
    std::printf("fragment_chars=%zu fragment_notes=%zu\n", fragment.size(), fragment.empty() ? 0 : separators + 1);
    return fragment.empty() || !loadedAll ? 1 : 0;
}
