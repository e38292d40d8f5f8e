#pragma once
#include <windows.h>

#include <msxml2.h>
#include <ole2.h>

#include <utility>

#include "ComBstr.h"
#include "WinHandle.h"

// The MSXML DOM document that reads release notes, with the updater's
// settings: no DTD, no external resources, no validation against anything
// the document names. A parser that lacks a property goes on without it.
// Null when no document can be made. Needs COM on the calling thread; the
// updater and vrpack's check on Windows both read through it.
inline ComPtr<IXMLDOMDocument> CreateNotesDomDocument() {
    constexpr CLSID kDomDocument = {0x2933BF90, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
    // IXMLDOMDocument2, which carries the parser's properties; mingw's
    // libraries do not define its id.
    constexpr IID kDomDocument2 = {0x2933BF95, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
    ComPtr<IUnknown> object;
    ComPtr<IXMLDOMDocument> document;
    if (FAILED(CoCreateInstance(kDomDocument, nullptr, CLSCTX_SERVER, IID_IUnknown,
                                reinterpret_cast<void**>(object.Out()))) ||
        FAILED(OleRun(object.Get())) || FAILED(QueryAs(object, IID_IXMLDOMDocument, document)))
        return {};
    document->put_resolveExternals(VARIANT_FALSE);
    document->put_validateOnParse(VARIANT_FALSE);
    ComPtr<IXMLDOMDocument2> settings;
    if (SUCCEEDED(QueryAs(document, kDomDocument2, settings))) {
        ComBstr prohibitDtd(L"ProhibitDTD");
        VARIANT on{};
        on.vt = VT_BOOL;
        on.boolVal = VARIANT_TRUE;
        if (prohibitDtd) settings->setProperty(prohibitDtd.Get(), on);
    }
    return document;
}

// Calls visit(node, element) for each <version> element under a platform's
// node, in the document's order; other nodes are skipped. False when the
// selection itself fails.
template <class Visit>
bool ForEachNotesVersion(IXMLDOMNode* platform, Visit&& visit) {
    ComBstr name(L"version");
    ComPtr<IXMLDOMNodeList> versions;
    if (!name || platform->selectNodes(name.Get(), versions.Out()) != S_OK || !versions) return false;
    ComPtr<IXMLDOMNode> node;
    while (versions->nextNode(node.Out()) == S_OK && node) {
        DOMNodeType type = NODE_INVALID;
        ComPtr<IXMLDOMElement> element;
        if (FAILED(node->get_nodeType(&type)) || type != NODE_ELEMENT ||
            FAILED(QueryAs(node, IID_IXMLDOMElement, element)))
            continue;
        std::forward<Visit>(visit)(node.Get(), element.Get());
    }
    return true;
}
