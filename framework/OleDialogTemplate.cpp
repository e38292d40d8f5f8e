#include "OleDialogTemplate.h"

#include <objbase.h>

#include <cstring>

namespace {
// Reads the template in order and copies what it read into the output.
class Copier {
public:
    Copier(const uint8_t* data, size_t size, std::vector<uint8_t>& out) : m_data(data), m_size(size), m_out(out) {}

    bool ok() const { return m_ok; }
    template <typename T>
    T Get() {
        T value{};
        if (!Take(sizeof(T))) return value;
        memcpy(&value, m_data + m_pos - sizeof(T), sizeof(T));
        return value;
    }
    // A menu, class or title: none, an ordinal (0xFFFF, id) or a string,
    // copied as it is; the string (without its end) is handed out.
    std::wstring NameOrOrdinal(bool copy = true) {
        std::wstring text;
        const size_t start = m_pos;
        WORD first = Peek();
        if (first == 0xFFFF) {
            Skip(2 * sizeof(WORD));
        } else {
            for (WORD c; m_ok && (c = Peek()) != 0;) {
                text += static_cast<wchar_t>(c);
                Skip(sizeof(WORD));
            }
            Skip(sizeof(WORD));
        }
        if (copy && m_ok) m_out.insert(m_out.end(), m_data + start, m_data + m_pos);
        return text;
    }
    // Copies the next count bytes.
    bool Take(size_t count) {
        if (!m_ok || count > m_size - m_pos) return m_ok = false;
        m_out.insert(m_out.end(), m_data + m_pos, m_data + m_pos + count);
        m_pos += count;
        return true;
    }
    void AlignDword() {
        m_pos = (m_pos + 3) & ~size_t{3};
        if (m_pos > m_size) m_ok = false;
        m_out.resize((m_out.size() + 3) & ~size_t{3}, 0);
    }

private:
    WORD Peek() {
        WORD value = 0;
        if (sizeof(WORD) > m_size - m_pos) {
            m_ok = false;
            return 0;
        }
        memcpy(&value, m_data + m_pos, sizeof value);
        return value;
    }
    void Skip(size_t count) {
        if (count > m_size - m_pos) {
            m_ok = false;
            return;
        }
        m_pos += count;
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    std::vector<uint8_t>& m_out;
    bool m_ok = true;
};

void AppendString(std::vector<uint8_t>& out, const std::wstring& text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.c_str());
    out.insert(out.end(), bytes, bytes + (text.size() + 1) * sizeof(wchar_t));
}

bool ParseClsid(const std::wstring& text, CLSID& clsid) {
    return text.size() == 38 && text.front() == L'{' && SUCCEEDED(CLSIDFromString(text.c_str(), &clsid));
}
}  // namespace

bool OleDialogTemplate::Read(const void* data, size_t size, const std::wstring& hostClass) {
    m_copy.clear();
    m_controls.clear();
    if (!data) return false;
    Copier in(static_cast<const uint8_t*>(data), size, m_copy);

    const WORD version = in.Get<WORD>();
    const WORD signature = in.Get<WORD>();
    const bool extended = version == 1 && signature == 0xFFFF;
    DWORD style = 0;
    if (extended) {
        in.Get<DWORD>();  // help id
        in.Get<DWORD>();  // extended style
        style = in.Get<DWORD>();
    } else {
        style = MAKELONG(version, signature);
        in.Get<DWORD>();  // extended style
    }
    const WORD count = in.Get<WORD>();
    in.Take(4 * sizeof(short));
    in.NameOrOrdinal();  // menu
    in.NameOrOrdinal();  // class
    in.NameOrOrdinal();  // title
    if (style & DS_SETFONT) {
        in.Get<WORD>();                           // point size
        if (extended) in.Take(sizeof(WORD) + 2);  // weight, italic, character set
        in.NameOrOrdinal();
    }

    for (WORD i = 0; i < count && in.ok(); ++i) {
        in.AlignDword();
        Control control;
        control.index = i;
        if (extended) {
            in.Take(3 * sizeof(DWORD) + 4 * sizeof(short));  // help id, extended style, style, rectangle
            control.id = static_cast<int>(in.Get<DWORD>());
        } else {
            in.Take(2 * sizeof(DWORD) + 4 * sizeof(short));  // style, extended style, rectangle
            control.id = static_cast<short>(in.Get<WORD>());
        }
        const size_t classAt = m_copy.size();
        const std::wstring className = in.NameOrOrdinal();
        if (in.ok() && ParseClsid(className, control.clsid)) {
            m_copy.resize(classAt);
            AppendString(m_copy, hostClass);
            m_controls.push_back(control);
        }
        in.NameOrOrdinal();  // title
        // Creation data: counted after its size word in an extended
        // template, including it in a standard one.
        const WORD data = in.Get<WORD>();
        in.Take(extended ? data : (data >= sizeof(WORD) ? data - sizeof(WORD) : 0));
    }
    if (!in.ok()) {
        m_copy.clear();
        m_controls.clear();
        return false;
    }
    return true;
}
