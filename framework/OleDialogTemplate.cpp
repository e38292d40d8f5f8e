/*
 * Rebuilds a dialog template from slices of its own bytes, putting the host class in place of each
 * class name that parses as a CLSID. DialogTemplate::Parse supplies the offsets to cut at, and
 * each replaced item is noted in m_controls in template order.
 */
#include "OleDialogTemplate.h"

#include <objbase.h>

#include "DialogTemplate.h"

namespace {
void AppendString(std::vector<uint8_t>& out, const std::wstring& text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.c_str());
    // One character more than size() takes in the terminator that c_str() guarantees.
    out.insert(out.end(), bytes, bytes + (text.size() + 1) * sizeof(wchar_t));
}

bool ParseClsid(const std::wstring& text, CLSID& clsid) {
    // 38 characters are two braces, 32 hex digits and four hyphens. The brace test keeps out
    // program ids, which CLSIDFromString would also look up.
    return text.size() == 38 && text.front() == L'{' && SUCCEEDED(CLSIDFromString(text.c_str(), &clsid));
}
}  // namespace

bool OleDialogTemplate::Read(const void* data, size_t size, const std::wstring& hostClass) {
    m_copy.clear();
    m_controls.clear();
    const auto* bytes = static_cast<const uint8_t*>(data);
    const std::optional<DialogTemplate> dialog = DialogTemplate::Parse(bytes, size);
    if (!dialog) return false;
    m_copy.assign(bytes, bytes + dialog->headerEnd);
    for (size_t i = 0; i < dialog->items.size(); ++i) {
        const DialogTemplate::Item& item = dialog->items[i];
        // Each item starts on a DWORD boundary of the copy, whatever length
        // the class names before it have there.
        m_copy.resize((m_copy.size() + 3) & ~size_t{3}, 0);
        Control control;
        if (!ParseClsid(item.className, control.clsid)) {
            m_copy.insert(m_copy.end(), bytes + item.begin, bytes + item.end);
            continue;
        }
        m_copy.insert(m_copy.end(), bytes + item.begin, bytes + item.classBegin);
        AppendString(m_copy, hostClass);
        m_copy.insert(m_copy.end(), bytes + item.classEnd, bytes + item.end);
        control.index = i;
        control.id = item.id;
        m_controls.push_back(control);
    }
    return true;
}
