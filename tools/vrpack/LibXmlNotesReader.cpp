#include "LibXmlNotesReader.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <memory>
#include <string>

#include "Utf8Text.h"

namespace {

using Doc = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;
using Context = std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)>;

const char* Name(const xmlNode* node) { return reinterpret_cast<const char*>(node->name); }

// An element of that name without a prefix: what a name in the updater's
// expressions (XSL patterns, which go by the name as written) selects, in a
// default namespace too.
bool IsElement(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && (node->ns == nullptr || node->ns->prefix == nullptr) &&
           std::strcmp(Name(node), name) == 0;
}

std::optional<std::string> Attribute(const xmlNode* node, const char* name) {
    xmlChar* value = xmlGetNoNsProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!value) return std::nullopt;
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

const xmlNode* FirstChild(const xmlNode* parent, const char* name) {
    for (const xmlNode* child = parent->children; child; child = child->next)
        if (IsElement(child, name)) return child;
    return nullptr;
}

// "content/info": the first info element under any content element.
const xmlNode* ContentInfo(const xmlNode* version) {
    for (const xmlNode* content = version->children; content; content = content->next)
        if (IsElement(content, "content"))
            if (const xmlNode* info = FirstChild(content, "info")) return info;
    return nullptr;
}

std::string Content(const xmlNode* node) {
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
}

// The C library's white space, which MSXML's trimming uses.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool AllSpace(const std::string& text) {
    for (char c : text)
        if (!IsSpace(c)) return false;
    return true;
}

// MSXML's text property. White space alone between elements is not kept as
// text: where it stood, one space separates the texts around it. The whole
// is trimmed at its ends, but never into a CDATA section.
struct Text {
    std::string text;
    size_t first = std::string::npos;  // where the first CDATA section begins
    size_t last = 0;                   // where the last one ends
    bool trailingSpace = false;        // the element ended with white space alone
};

Text TextOf(const xmlNode* node, bool trim) {
    Text out;
    const bool preserving = xmlNodeGetSpacePreserve(node) == 1;
    if (!node->children) {
        out.text = Content(node);
    } else {
        bool space = false;
        for (const xmlNode* child = node->children; child; child = child->next) {
            std::string piece;
            bool cdata = child->type == XML_CDATA_SECTION_NODE;
            size_t childFirst = std::string::npos, childLast = 0;
            switch (child->type) {
                case XML_ELEMENT_NODE: {
                    Text inner = TextOf(child, false);
                    piece = std::move(inner.text);
                    childFirst = inner.first;
                    childLast = inner.last;
                    out.trailingSpace = inner.trailingSpace;
                    break;
                }
                case XML_TEXT_NODE:
                    piece = Content(child);
                    if (!preserving && !piece.empty() && AllSpace(piece)) {
                        space = true;
                        piece.clear();
                    }
                    break;
                case XML_CDATA_SECTION_NODE:
                case XML_ENTITY_REF_NODE:
                case XML_ENTITY_NODE: piece = Content(child); break;
                default: break;
            }
            const size_t at = out.text.size();
            if (childFirst != std::string::npos && at + childFirst < out.first) out.first = at + childFirst;
            if (childLast && at + childLast > out.last) out.last = at + childLast;
            if (!piece.empty() || cdata) {
                if (space && !out.text.empty()) out.text += ' ';
                if (cdata && out.text.size() < out.first) out.first = out.text.size();
                out.text += piece;
                if (cdata && out.text.size() > out.last) out.last = out.text.size();
                space = false;
            }
            if (!space) space = out.trailingSpace;
            out.trailingSpace = false;
        }
        out.trailingSpace = space;
    }
    if (trim && !preserving) {
        size_t begin = 0;
        while (begin < out.text.size() && begin < out.first && IsSpace(out.text[begin])) ++begin;
        const size_t keep = out.last > begin ? out.last - begin : 0;
        size_t end = out.text.size();
        while (end > begin && end - begin > keep && IsSpace(out.text[end - 1])) --end;
        out.text = out.text.substr(begin, end - begin);
    }
    return out;
}

std::wstring Wide(const std::string& utf8) { return Utf8Text::Decode(utf8).text; }

// libxml2's most for one text or comment without its huge option. The
// libxml2 inside Wine's MSXML refuses a longer one; Debian's 2.9 reads it.
constexpr int kParserTextLimit = 10000000;

// The first text or comment longer than that, in document order.
const xmlNode* Overlong(const xmlNode* node) {
    for (; node; node = node->next) {
        if ((node->type == XML_COMMENT_NODE || node->type == XML_TEXT_NODE) && node->content &&
            xmlStrlen(node->content) > kParserTextLimit)
            return node;
        if (const xmlNode* inner = Overlong(node->children)) return inner;
    }
    return nullptr;
}

}  // namespace

NotesDocument LibXmlNotesReader::Read(const std::string& utf8, const std::wstring& platform) {
    NotesDocument document;
    Context context(xmlNewParserCtxt(), &xmlFreeParserCtxt);
    if (!context) return document;
    // UTF-8 whatever the declaration says (the updater hands the parser
    // text, not bytes); no DTD, no network, no entity expanded beyond XML's
    // own; no limit below the document's own limit of 16 MiB.
    const int options =
        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE | XML_PARSE_IGNORE_ENC;
    Doc doc(xmlCtxtReadMemory(context.get(), utf8.data(), static_cast<int>(utf8.size()), "notes.xml", "UTF-8", options),
            &xmlFreeDoc);
    if (!doc || !context->wellFormed) {
        document.outcome = NotesDocument::Outcome::NotWellFormed;
        const xmlError* error = xmlCtxtGetLastError(context.get());
        if (error) {
            document.line = error->line;
            document.column = error->int2;
            document.detail = error->message ? error->message : "";
            while (!document.detail.empty() && IsSpace(document.detail.back())) document.detail.pop_back();
        }
        return document;
    }
    if (const xmlNode* text = Overlong(doc->children)) {
        document.outcome = NotesDocument::Outcome::NotWellFormed;
        document.line = xmlGetLineNo(text);
        document.detail = text->type == XML_COMMENT_NODE ? "a comment" : "a text";
        document.detail += " longer than " + std::to_string(kParserTextLimit) + " bytes";
        return document;
    }

    const xmlNode* root = xmlDocGetRootElement(doc.get());
    const std::optional<std::string> code = root ? Attribute(root, "code") : std::nullopt;
    // A double quote ends the literal of the updater's expression: such a
    // name matches no project.
    if (!root || !IsElement(root, "project") || !code || platform.find(L'"') != std::wstring::npos ||
        Wide(*code) != platform) {
        document.outcome = NotesDocument::Outcome::NoProject;
        if (root) {
            document.detail = "<";
            if (root->ns && root->ns->prefix)
                document.detail += reinterpret_cast<const char*>(root->ns->prefix) + std::string(":");
            document.detail += Name(root);
            if (code) document.detail += " code=\"" + *code + "\"";
            if (root->ns)
                document.detail +=
                    "> in the namespace \"" + std::string(reinterpret_cast<const char*>(root->ns->href)) + "\"";
            else
                document.detail += ">";
        }
        return document;
    }
    const xmlNode* windows = nullptr;
    for (const xmlNode* child = root->children; child && !windows; child = child->next)
        if (IsElement(child, "platform") && Attribute(child, "name") == std::optional<std::string>("windows"))
            windows = child;
    if (!windows) {
        document.outcome = NotesDocument::Outcome::NoPlatform;
        return document;
    }

    document.outcome = NotesDocument::Outcome::Read;
    for (const xmlNode* child = windows->children; child; child = child->next) {
        if (!IsElement(child, "version")) continue;
        NotesVersionNode node;
        node.line = xmlGetLineNo(child);
        if (auto from = Attribute(child, "from")) node.from = Wide(*from);
        if (auto to = Attribute(child, "to")) node.to = Wide(*to);
        if (const xmlNode* info = ContentInfo(child)) {
            node.hasInfo = true;
            node.infoText = Wide(TextOf(info, true).text);
        }
        document.versions.push_back(std::move(node));
    }
    return document;
}
