/*
 * Loads the notes text into an MSXML document, walks from the project element to its "windows"
 * platform and copies each version element found there into plain strings. Each stage that fails
 * sets its own outcome and returns at once, so the caller can tell malformed text from a missing
 * project or platform. The helpers turn MSXML's result codes into an empty pointer or an empty
 * optional, which is all that Read has to test. No COM object leaves Read: the result holds
 * copies.
 */
#include "MsXmlNotesReader.h"

#include <windows.h>

#include <msxml2.h>
#include <ole2.h>

#include "ComApartment.h"
#include "ComBstr.h"
#include "ComVariant.h"
#include "NotesDomDocument.h"
#include "ReleaseNotePage.h"
#include "WinHandle.h"

namespace {

std::string Utf8(std::wstring_view text) {
    std::string out;
    ToUtf8(text, out);
    return out;
}

// MSXML answers S_FALSE, a success code, when nothing matches, so the test is for S_OK and not for
// SUCCEEDED. No match and a failed call both give an empty pointer.
ComPtr<IXMLDOMNode> SelectOne(IXMLDOMNode* from, const std::wstring& expression) {
    ComBstr path(expression);
    ComPtr<IXMLDOMNode> node;
    if (!path || from->selectSingleNode(path.Get(), node.Out()) != S_OK) return {};
    return node;
}

// An absent attribute comes back as a null variant, not as a string, and gives nullopt. One that
// is present but empty may be a null BSTR and gives an empty string, so the caller can tell the
// two apart.
std::optional<std::wstring> Attribute(IXMLDOMElement* element, const wchar_t* name) {
    ComBstr attribute(name);
    ComVariant value;
    if (!attribute || element->getAttribute(attribute.Get(), value.Out()) != S_OK || value.Get().vt != VT_BSTR)
        return std::nullopt;
    BSTR text = value.Get().bstrVal;
    return text ? std::wstring(text, SysStringLen(text)) : std::wstring();
}

// Builds the detail for a project that was not found, such as <notes code="abc"> in the namespace
// "urn:x". The code and namespace parts are left out when the root has none.
std::string RootDescription(IXMLDOMDocument* document) {
    ComPtr<IXMLDOMElement> root;
    if (document->get_documentElement(root.Out()) != S_OK || !root) return {};
    ComBstr name;
    if (FAILED(root->get_nodeName(name.Out()))) return {};
    std::string description = "<";
    description += Utf8(name.Text());
    if (auto code = Attribute(root.Get(), L"code")) {
        description += " code=\"";
        description += Utf8(*code);
        description += "\"";
    }
    description += ">";
    ComBstr uri;
    if (root->get_namespaceURI(uri.Out()) == S_OK && uri && SysStringLen(uri.Get())) {
        description += " in the namespace \"";
        description += Utf8(uri.Text());
        description += "\"";
    }
    return description;
}

}  // namespace

NotesDocument MsXmlNotesReader::Read(const std::wstring& text, const std::wstring& platform) {
    NotesDocument result;
    // Declared ahead of the COM pointers because locals are destroyed in reverse order: the
    // pointers must be released before the apartment goes.
    ComApartment com;
    // The updater's own document and settings, so both read alike.
    ComPtr<IXMLDOMDocument> document = CreateNotesDomDocument();
    // The outcome is still its default here, ReaderMissing.
    if (!document) return result;

    ComBstr source(text);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    if (!source) return result;
    // A parse failure is reported as S_FALSE with loaded set to false, so both are tested.
    if (document->loadXML(source.Get(), &loaded) != S_OK || loaded != VARIANT_TRUE) {
        result.outcome = NotesDocument::Outcome::NotWellFormed;
        ComPtr<IXMLDOMParseError> error;
        if (document->get_parseError(error.Out()) == S_OK && error) {
            error->get_line(&result.line);
            error->get_linepos(&result.column);
            ComBstr reason;
            if (error->get_reason(reason.Out()) == S_OK) result.detail = Utf8(reason.Text());
            // The caller puts the reason in parentheses inside a sentence, where a closing full
            // stop or line break would not fit.
            while (!result.detail.empty() && (result.detail.back() == '\n' || result.detail.back() == '\r' ||
                                              result.detail.back() == ' ' || result.detail.back() == '.'))
                result.detail.pop_back();
        }
        return result;
    }

    ComPtr<IXMLDOMNode> project;
    // The code is pasted into a quoted literal, which a double quote would end early. Such a code
    // skips the query and ends as NoProject.
    if (platform.find(L'"') == std::wstring::npos)
        project = SelectOne(document.Get(), L"project[@code = \"" + platform + L"\"]");
    if (!project) {
        result.outcome = NotesDocument::Outcome::NoProject;
        result.detail = RootDescription(document.Get());
        return result;
    }
    ComPtr<IXMLDOMNode> windows = SelectOne(project.Get(), L"platform[@name = \"windows\"]");
    if (!windows) {
        result.outcome = NotesDocument::Outcome::NoPlatform;
        return result;
    }
    result.outcome = NotesDocument::Outcome::Read;

    // The line of each version stays 0, as nothing here sets it, and the report then names the
    // entry by its number alone.
    ForEachNotesVersion(windows.Get(), [&](IXMLDOMNode* node, IXMLDOMElement* element) {
        NotesVersionNode version;
        version.from = Attribute(element, L"from");
        version.to = Attribute(element, L"to");
        if (ComPtr<IXMLDOMNode> info = SelectOne(node, L"content/info")) {
            ComBstr infoText;
            // Set before the text is fetched: an element whose text cannot be read counts as
            // present with an empty note, not as missing.
            version.hasInfo = true;
            if (SUCCEEDED(info->get_text(infoText.Out()))) version.infoText = infoText.Text();
        }
        result.versions.push_back(std::move(version));
    });
    return result;
}
