/*
 * Decides whether a UTF-16 name can stand alone as a Windows file name, answering with a reason
 * text or nullptr. The tests go from single characters to the whole name, and the first that fails
 * gives the reason. Device names are tested last, ignoring ASCII case.
 */
#include "PackFileName.h"

#include <array>

namespace {
char16_t Upper(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - u'a' + u'A') : c; }

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

// Windows resolves these to devices whatever extension or trailing spaces
// follow; the superscript digits count as port numbers too.
bool IsDeviceName(std::u16string_view name) {
    // Without a dot, find gives npos and substr keeps the whole name. "con .txt" becomes "con "
    // here and "con" after the trim, so it matches CON.
    std::u16string_view base = name.substr(0, name.find(u'.'));
    while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
    static constexpr std::array<std::u16string_view, 6> fixed = {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"};
    for (auto device : fixed)
        if (EqualsNoCase(base, device)) return true;
    // What is left is COM or LPT with exactly one port character: "com1.log" is refused, "COM10"
    // passes.
    if (base.size() != 4) return false;
    auto prefix = base.substr(0, 3);
    if (!EqualsNoCase(prefix, u"COM") && !EqualsNoCase(prefix, u"LPT")) return false;
    char16_t digit = base[3];
    return (digit >= u'1' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' || digit == u'\u00B3';
}
}  // namespace

const char* WhyNotBareFileName(std::u16string_view name) {
    if (name.empty()) return "empty name";
    for (char16_t c : name) {
        if (c < 0x20) return "control character in name";
        if (c == u'\\' || c == u'/') return "name has a folder part";
        if (c == u':') return "name has a drive or stream part";
        if (c == u'<' || c == u'>' || c == u'"' || c == u'|' || c == u'?' || c == u'*')
            return "character not allowed in file names";
    }
    if (name == u"." || name == u"..") return "name refers to a folder";
    // Catches names such as "..." or ". ." that the exact comparison above lets through.
    if (name.find_last_not_of(u". ") == std::u16string_view::npos) return "name is only dots and spaces";
    // Windows drops them when it opens the file, so "run.bat." would replace run.bat.
    if (name.back() == u'.') return "name ends in a dot, which Windows drops";
    if (name.back() == u' ') return "name ends in a space, which Windows drops";
    if (IsDeviceName(name)) return "reserved device name";
    return nullptr;
}
