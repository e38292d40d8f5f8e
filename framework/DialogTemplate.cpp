/*
 * Turns the raw bytes of a dialog resource into a DialogTemplate in one forward pass. Load finds
 * the resource and hands its bytes to Parse, which pulls the fields through a Reader in the order
 * they are stored. A failed read leaves the Reader failed for good, so Parse can read on without
 * testing each field and check once at the end.
 */
#include "DialogTemplate.h"

#include <cstring>

namespace {
// Reads little-endian fields in order; any read past the end marks it failed.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool ok() const { return m_ok; }
    size_t pos() const { return m_pos; }
    template <typename T>
    T Get() {
        T value{};
        // AlignDword can leave m_pos past the end, but it clears m_ok as well; testing m_ok first
        // keeps the unsigned subtraction from wrapping.
        if (!m_ok || sizeof(T) > m_size - m_pos) {
            m_ok = false;
            return value;
        }
        // Copied rather than cast, because a DWORD may lie at an offset that is not a multiple of
        // four.
        memcpy(&value, m_data + m_pos, sizeof(T));
        m_pos += sizeof(T);
        return value;
    }
    std::wstring String() {
        std::wstring text;
        // A failed Get returns zero, so running off the end stops the loop like a terminator does,
        // with m_ok cleared.
        for (wchar_t c; m_ok && (c = static_cast<wchar_t>(Get<WORD>())) != 0;) text += c;
        return text;
    }
    // A menu, class or title: none (0), an ordinal (0xFFFF, id) or a string
    // (handed out when asked for). True when present.
    bool NameOrOrdinal(std::wstring* name = nullptr) {
        const WORD first = Get<WORD>();
        if (!m_ok || first == 0) return false;
        if (first == 0xFFFF) {
            Get<WORD>();
            return true;
        }
        // The word just read is the first character of the string; step back so that String reads
        // it again.
        m_pos -= sizeof(WORD);
        std::wstring text = String();
        if (name) *name = std::move(text);
        return true;
    }
    void Skip(size_t bytes) {
        if (!m_ok || bytes > m_size - m_pos) {
            m_ok = false;
            return;
        }
        m_pos += bytes;
    }
    void AlignDword() {
        // Rounds up to a multiple of four from the start of the template: 21 becomes 24, and 24
        // stays.
        const size_t aligned = (m_pos + 3) & ~size_t{3};
        if (aligned > m_size) m_ok = false;
        m_pos = aligned;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_ok = true;
};
}  // namespace

std::optional<DialogTemplate> DialogTemplate::Parse(const uint8_t* data, size_t size) {
    if (!data) return std::nullopt;
    Reader in(data, size);
    DialogTemplate t;
    const WORD version = in.Get<WORD>();
    const WORD signature = in.Get<WORD>();
    t.extended = version == 1 && signature == 0xFFFF;
    if (t.extended) {
        in.Get<DWORD>();  // help id
        t.exStyle = in.Get<DWORD>();
        t.style = in.Get<DWORD>();
    } else {
        // In a standard template the two words already read are the halves of the style: 0x00C0
        // and 0x80C8 give 0x80C800C0.
        t.style = MAKELONG(version, signature);
        t.exStyle = in.Get<DWORD>();
    }
    const WORD count = in.Get<WORD>();
    t.x = in.Get<short>();
    t.y = in.Get<short>();
    t.cx = in.Get<short>();
    t.cy = in.Get<short>();
    t.hasMenu = in.NameOrOrdinal();
    in.NameOrOrdinal(&t.className);
    in.String();  // title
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
    t.headerEnd = in.pos();
    for (WORD i = 0; i < count && in.ok(); ++i) {
        in.AlignDword();
        Item item;
        item.begin = in.pos();
        if (t.extended) {
            in.Skip(3 * sizeof(DWORD));  // help id, extended style, style
        } else {
            in.Skip(2 * sizeof(DWORD));  // style, extended style
        }
        const short x = in.Get<short>(), y = in.Get<short>(), cx = in.Get<short>(), cy = in.Get<short>();
        item.rect = RECT{x, y, cx, cy};
        // The standard id is 16 bits and is sign-extended, so 0xFFFF gives -1, just as 0xFFFFFFFF
        // does in an extended template.
        item.id = t.extended ? static_cast<int>(in.Get<DWORD>()) : in.Get<short>();
        item.classBegin = in.pos();
        in.NameOrOrdinal(&item.className);
        item.classEnd = in.pos();
        in.NameOrOrdinal();  // title
        // Creation data: counted after its size word in an extended
        // template, including it in a standard one.
        const WORD extra = in.Get<WORD>();
        // With a size word of 6, an extended template skips 6 bytes and a standard one 4; 0 skips
        // nothing in either.
        in.Skip(t.extended ? extra : (extra >= sizeof(WORD) ? extra - sizeof(WORD) : 0));
        item.end = in.pos();
        t.items.push_back(std::move(item));
    }
    // Also drops the half-read item that the loop stores when the data ends inside it.
    if (!in.ok()) return std::nullopt;
    return t;
}

std::optional<DialogTemplate> DialogTemplate::Load(HMODULE module, WORD templateId) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(templateId), MAKEINTRESOURCEW(5));  // RT_DIALOG
    if (!found) return std::nullopt;
    HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) return std::nullopt;
    return Parse(static_cast<const uint8_t*>(data), SizeofResource(module, found));
}
