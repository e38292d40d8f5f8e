#include "UiLanguage.h"

#include "ResourceText.h"

namespace {
// The question whose word order depends on the language; every table holds
// all the texts, so its table is the one of every text.
constexpr UINT kVersionQuestion = 146;
}  // namespace

WORD TextLanguage(HMODULE module) { return PRIMARYLANGID(ResourceTextLanguage(module, kVersionQuestion)); }

std::wstring UiFace(WORD primaryLanguage) { return primaryLanguage == LANG_CHINESE ? L"Microsoft JhengHei" : L"Arial"; }

float TextPointSizeFor(WORD primaryLanguage) {
    return primaryLanguage == LANG_SPANISH || primaryLanguage == LANG_FRENCH ? 7.0f : 8.0f;
}

bool NewVersionFirst(WORD primaryLanguage) {
    return primaryLanguage == LANG_ENGLISH || primaryLanguage == LANG_SPANISH || primaryLanguage == LANG_ITALIAN;
}

std::wstring FillVersionQuestion(const std::wstring& pattern, const std::wstring& installedVersion,
                                 const std::wstring& newVersion, WORD primaryLanguage) {
    const bool newFirst = NewVersionFirst(primaryLanguage);
    const std::wstring* fills[] = {newFirst ? &newVersion : &installedVersion,
                                   newFirst ? &installedVersion : &newVersion};
    // Filled by hand rather than through printf, so a pattern from a string
    // table can never make the formatting read past its arguments.
    std::wstring result;
    size_t filled = 0, from = 0;
    for (size_t at = pattern.find(L"%s"); at != std::wstring::npos && filled < 2; at = pattern.find(L"%s", from)) {
        result.append(pattern, from, at - from);
        result += *fills[filled++];
        from = at + 2;
    }
    result.append(pattern, from, std::wstring::npos);
    return result;
}
