/*
 * Reads a dialog template resource, standard or extended, into its style, font, size and item
 * rectangles without creating a window. Parse walks the bytes once, so even fields that are not
 * kept must be read in their stored order. A read past the end yields zero and sets a flag in the
 * Reader, which stops the item loop and makes Parse return nullopt.
 */
#include "DialogTemplate.h"

namespace {
// Reads little-endian fields in order; any read past the end marks it failed.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool ok() const { return m_ok; }
    template <typename T>
    T Get() {
        T value{};
        if (m_pos + sizeof(T) > m_size) {
            m_ok = false;
            return value;
        }
        memcpy(&value, m_data + m_pos, sizeof(T));
        m_pos += sizeof(T);
        return value;
    }
    std::wstring String() {
        std::wstring text;
        for (wchar_t c; m_ok && (c = static_cast<wchar_t>(Get<WORD>())) != 0;) text += c;
        return text;
    }
    // A menu, class or title: none (0), an ordinal (0xFFFF, id) or a string
    // (handed out when asked for). True when present.
    bool NameOrOrdinal(std::wstring* name = nullptr) {
        WORD first = Get<WORD>();
        if (first == 0) return false;
        if (first == 0xFFFF) {
            Get<WORD>();
            return true;
        }
        // The word just read is the string's first character, so the position steps back for
        // String to read it again.
        m_pos -= sizeof(WORD);
        std::wstring text = String();
        if (name) *name = text;
        return true;
    }
    void Skip(size_t bytes) {
        if (m_pos + bytes > m_size) m_ok = false;
        m_pos += bytes;
    }
    // Rounds up to a multiple of four: 18 becomes 20, and 20 stays.
    void AlignDword() { m_pos = (m_pos + 3) & ~size_t{3}; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_ok = true;
};
}  // namespace

std::optional<DialogTemplate> DialogTemplate::Parse(const uint8_t* data, size_t size) {
    Reader in(data, size);
    DialogTemplate t;
    WORD version = in.Get<WORD>();
    WORD signature = in.Get<WORD>();
    // A standard template has no version or signature; its first four bytes are the style, low
    // word first. Words 0x0040 and 0x80C8 thus give the style 0x80C80040.
    t.extended = version == 1 && signature == 0xFFFF;
    WORD count = 0;
    if (t.extended) {
        in.Get<DWORD>();  // help id
        t.exStyle = in.Get<DWORD>();
        t.style = in.Get<DWORD>();
    } else {
        t.style = MAKELONG(version, signature);
        t.exStyle = in.Get<DWORD>();
    }
    count = in.Get<WORD>();
    t.x = in.Get<short>();
    t.y = in.Get<short>();
    t.cx = in.Get<short>();
    t.cy = in.Get<short>();
    t.hasMenu = in.NameOrOrdinal();
    in.NameOrOrdinal(&t.className);
    in.String();  // title
    // The font fields exist only with DS_SETFONT; reading them without it would consume the start
    // of the first item.
    t.setFont = (t.style & DS_SETFONT) != 0;
    if (t.setFont) {
        t.pointSize = in.Get<WORD>();
        if (t.extended) {
            t.weight = in.Get<WORD>();
            t.italic = in.Get<BYTE>() != 0;
            in.Get<BYTE>();  // character set
        }
        t.face = in.String();
    }
    for (WORD i = 0; i < count && in.ok(); ++i) {
        in.AlignDword();
        short x, y, cx, cy;
        if (t.extended) {
            in.Skip(3 * sizeof(DWORD));  // help id, extended style, style
            x = in.Get<short>(), y = in.Get<short>(), cx = in.Get<short>(), cy = in.Get<short>();
            in.Get<DWORD>();  // id
        } else {
            // Standard items are read in their own form.
            in.Skip(2 * sizeof(DWORD));  // style, extended style
            x = in.Get<short>(), y = in.Get<short>(), cx = in.Get<short>(), cy = in.Get<short>();
            in.Get<WORD>();  // id
        }
        in.NameOrOrdinal();  // class
        in.NameOrOrdinal();  // title
        in.Skip(in.Get<WORD>());
        // The last two members carry width and height, not the right and bottom edges: an item at
        // (10, 20) of 50 by 14 is stored as {10, 20, 50, 14}, in dialog units.
        t.items.push_back(RECT{x, y, cx, cy});
    }
    // The last item may have been filled with zeros by a failed read, so the whole result is
    // dropped.
    if (!in.ok()) return std::nullopt;
    return t;
}

// The locked bytes belong to the module and are not freed here; Parse copies what it keeps.
std::optional<DialogTemplate> DialogTemplate::Load(HMODULE module, WORD templateId) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(templateId), MAKEINTRESOURCEW(5));  // RT_DIALOG
    if (!found) return std::nullopt;
    HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) return std::nullopt;
    return Parse(static_cast<const uint8_t*>(data), SizeofResource(module, found));
}
