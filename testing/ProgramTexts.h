#pragma once
#include <windows.h>

#include <string>

// Another program's texts as its own string tables hold them: the file is
// loaded as data (nothing of it runs) and the table of the wanted language
// read, English (United States) where the program has none for it, as the
// platform falls back for the program itself.
class ProgramTexts {
public:
    ProgramTexts(const std::wstring& program, LANGID language)
        : m_module(LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)), m_language(language) {}
    ~ProgramTexts() {
        if (m_module) FreeLibrary(m_module);
    }
    ProgramTexts(const ProgramTexts&) = delete;
    ProgramTexts& operator=(const ProgramTexts&) = delete;

    bool Loaded() const { return m_module != nullptr; }

    // Text `id`; empty when the program lacks it.
    std::wstring operator()(UINT id) const {
        if (!m_module) return {};
        // A string resource holds the texts in blocks of 16, each counted.
        const LPCWSTR block = MAKEINTRESOURCEW(id / 16 + 1);
        HRSRC found = FindResourceExW(m_module, MAKEINTRESOURCEW(6), block, m_language);  // RT_STRING
        if (!found)
            found = FindResourceExW(m_module, MAKEINTRESOURCEW(6), block, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
        HGLOBAL loaded = found ? LoadResource(m_module, found) : nullptr;
        const auto* text = static_cast<const WCHAR*>(loaded ? LockResource(loaded) : nullptr);
        if (!text) return {};
        const WCHAR* end = text + SizeofResource(m_module, found) / sizeof(WCHAR);
        for (UINT i = 0; i < id % 16 && text < end; ++i) text += 1 + *text;
        if (text >= end || *text > end - text - 1) return {};
        return std::wstring(text + 1, *text);
    }

private:
    HMODULE m_module;
    LANGID m_language;
};
