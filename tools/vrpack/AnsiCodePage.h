#pragma once
#include <string>

// Conversion between UTF-8 and a Windows ANSI code page (1252 by default),
// strict both ways: a character the code page cannot hold is an error,
// never a replacement character.
class AnsiCodePage {
public:
    explicit AnsiCodePage(unsigned codePage = 1252) : m_codePage(codePage) {}
    unsigned Number() const { return m_codePage; }
    bool IsAvailable() const;
    bool Encode(const std::string& utf8, std::string& ansi) const;
    bool Decode(const std::string& ansi, std::string& utf8) const;

private:
    unsigned m_codePage;
};

// UTF-8 to UTF-16 (false on malformed input) and back.
bool Utf8ToUtf16(const std::string& utf8, std::u16string& out);
std::string Utf16ToUtf8(const std::u16string& text);
