#include "ReplaceAll.h"

void ReplaceAll(std::wstring& text, std::wstring_view from, std::wstring_view to) {
    if (from.empty()) return;
    size_t found = text.find(from);
    if (found == std::wstring::npos) return;
    // Built anew rather than replaced in place: one pass over a long text.
    std::wstring result;
    result.reserve(text.size());
    size_t done = 0;
    for (; found != std::wstring::npos; found = text.find(from, done)) {
        result.append(text, done, found - done);
        result.append(to);
        done = found + from.size();
    }
    result.append(text, done);
    text.swap(result);
}
