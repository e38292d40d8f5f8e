#include "ReleaseNoteDocument.h"

#include <windows.h>

#include <msxml2.h>
#include <ole2.h>
#include <shlobj.h>

#include <algorithm>
#include <new>

#include "CImpersonateUser.h"
#include "ComApartment.h"
#include "ComBstr.h"
#include "ComVariant.h"
#include "FailureLog.h"
#include "NotesDomDocument.h"
#include "UpdateLog.h"
#include "WinHandle.h"

namespace {

std::wstring PlatformExpression(const std::wstring& platform) {
    std::wstring expression = L"project[@code = \"";
    expression += platform;
    expression += L"\"]/platform[@name = \"windows\"]";
    return expression;
}

// A missing attribute (VT_NULL) gives an invalid value.
VersionNumber AttributeVersion(IXMLDOMElement* element, const wchar_t* name) {
    ComBstr attribute(name);
    ComVariant value;
    if (!attribute || element->getAttribute(attribute.Get(), value.Out()) != S_OK || value.Get().vt != VT_BSTR)
        return {};
    BSTR text = value.Get().bstrVal;
    if (!text) return {};
    return ParseVersionNumber(std::wstring_view(text, SysStringLen(text)));
}

std::wstring NoteText(IXMLDOMNode* version) {
    ComBstr path(L"content/info");
    ComPtr<IXMLDOMNode> info;
    if (!path || version->selectSingleNode(path.Get(), info.Out()) != S_OK || !info) return {};
    ComBstr text;
    if (FAILED(info->get_text(text.Out()))) return {};
    return UnescapeEntities(text.Text());
}

// Why a document did not load: the parser's own error code when it gives
// one, else what the load call returned.
HRESULT ParseErrorCode(IXMLDOMDocument* document, HRESULT loadResult) {
    ComPtr<IXMLDOMParseError> error;
    long code = 0;
    if (document->get_parseError(error.Out()) == S_OK && error && error->get_errorCode(&code) == S_OK && code != 0)
        return static_cast<HRESULT>(code);
    return FAILED(loadResult) ? loadResult : E_FAIL;
}

// The notes of the platform's "windows" element in document order, without
// those with a malformed range or no text. False when the XML is unusable or
// has no such element. Needs COM on the calling thread.
bool ReadEntries(const std::wstring& platform, const std::wstring& xml, std::vector<ReleaseNoteEntry>& entries) {
    // Refused before the parser sees it: not every parser honours the
    // settings below (Wine's neither resolves externals nor prohibits DTDs).
    if (HasDocumentTypeDeclaration(xml)) {
        LogFailure(L"Reading the release notes (a document type declaration is refused)", ERROR_INVALID_DATA);
        return false;
    }
    // MSXML on Windows reads nesting by recursion on this thread's stack.
    if (FindElementDeeperThan(xml, kReleaseNotesDepthLimit) != std::wstring::npos) {
        const std::wstring step = L"Reading the release notes (elements nested deeper than " +
                                  std::to_wstring(kReleaseNotesDepthLimit) + L" are refused)";
        LogFailure(step.c_str(), ERROR_INVALID_DATA);
        return false;
    }
    ComPtr<IXMLDOMDocument> document = CreateNotesDomDocument();
    if (!document) return false;

    ComBstr source(xml);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    if (!source) return false;
    const HRESULT parsed = document->loadXML(source.Get(), &loaded);
    if (parsed != S_OK || loaded != VARIANT_TRUE) {
        LogFailureHr(L"Parsing the release notes XML", ParseErrorCode(document.Get(), parsed));
        return false;
    }

    // A double quote would end the expression's literal early and change what
    // it selects (or break it: msxml3 under Wine crashes on that), so such a
    // name matches no project.
    if (platform.find(L'"') != std::wstring::npos) return false;
    ComBstr expression(PlatformExpression(platform));
    ComPtr<IXMLDOMNode> windows;
    if (!expression || document->selectSingleNode(expression.Get(), windows.Out()) != S_OK || !windows) return false;

    ForEachNotesVersion(windows.Get(), [&](IXMLDOMNode* node, IXMLDOMElement* element) {
        entries.push_back({AttributeVersion(element, L"from"), AttributeVersion(element, L"to"), NoteText(node)});
    });
    return true;
}

bool WriteAll(HANDLE file, const std::string& bytes) {
    constexpr size_t kPiece = size_t{1} << 30;
    for (size_t done = 0; done < bytes.size();) {
        const DWORD piece = static_cast<DWORD>(std::min(kPiece, bytes.size() - done));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, piece, &written, nullptr) || written != piece) return false;
        done += piece;
    }
    return true;
}

// GetReleaseNotePath in the caller's identity.
std::wstring ReleaseNotePathAsCaller() {
    wchar_t temp[MAX_PATH + 1] = L"";
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    // Without a temp folder there is no page: a bare "Veltrana" would land in
    // the current directory.
    if (length == 0 || length > MAX_PATH) return {};
    std::wstring path(temp, length);
    path += L"Veltrana";
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
    path += L"\\VRUpdateReleaseNote.htm";
    return path;
}

HANDLE CreatePage(const std::wstring& path) {
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

}  // namespace

std::wstring BuildReleaseNoteText(const std::wstring& platform, const std::wstring& /*product*/,
                                  const std::wstring& xml, const std::wstring& referenceVersion) noexcept {
    try {
        const VersionNumber reference = ParseVersionNumber(referenceVersion);
        ComApartment com;
        std::vector<ReleaseNoteEntry> entries;
        if (!ReadEntries(platform, xml, entries)) return {};
        return JoinApplicableNotes(entries, reference);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

void WriteTmpReleaseNoteFile(const std::wstring& fragment) noexcept {
    try {
        if (fragment.empty()) {
            {
                // Empties a page left from an earlier run.
                CImpersonateUser user;
                WinHandle page(CreatePage(ReleaseNotePathAsCaller()));
            }
            WriteLog(L"Download release note file failed");
            return;
        }

        // The bytes vrpack's check writes as the page, too.
        const ReleaseNotePage bytes = BuildReleaseNotePage(fragment);
        if (!bytes.header) WriteLog(L"WriteTmpReleaseNoteFile allocate header error");
        if (!bytes.body) WriteLog(L"WriteTmpReleaseNoteFile allocate body error");
        if (!bytes.header || !bytes.body) return;

        // The page is written as the user whose temp folder holds it: a
        // privileged updater must not follow links that user placed there.
        std::wstring path;
        bool opened = false, written = false;
        DWORD error = ERROR_SUCCESS;
        {
            CImpersonateUser user;
            path = ReleaseNotePathAsCaller();
            WinHandle page(CreatePage(path));
            opened = static_cast<bool>(page);
            written = opened && WriteAll(page.Get(), bytes.bytes);
            error = GetLastError();
        }
        // Ending the impersonation may change the last error; the log shows the file's.
        SetLastError(error);
        if (!opened)
            WriteLog(L"Open tmp release note file error, file name:%s", path.c_str());
        else if (!written)
            WriteLog(L"WriteTmpReleaseNoteFile write error, file name:%s", path.c_str());
        else
            WriteLog(L"WriteTmpReleaseNoteFile success");
    } catch (const std::bad_alloc&) {
    }
}

std::wstring GetReleaseNotePath() noexcept {
    try {
        // The folder is made as the user at the console.
        CImpersonateUser user;
        return ReleaseNotePathAsCaller();
    } catch (const std::bad_alloc&) {
        return {};
    }
}
