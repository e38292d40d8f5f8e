#include <gtest/gtest.h>

#include <string>

#include "AnsiCodePage.h"

namespace {

TEST(AnsiCodePageTest, Cp1252EncodesWhatItHoldsAndRefusesTheRest) {
    const AnsiCodePage cp1252;
    ASSERT_EQ(cp1252.Number(), 1252u);
    ASSERT_TRUE(cp1252.IsAvailable());
    const struct {
        const char* utf8;
        bool ok;
        std::string ansi;
    } cases[] = {
        {"", true, ""},
        {"setup.exe", true, "setup.exe"},
        {"F\xC3\xA4hre.txt", true, "F\xE4hre.txt"},
        {"\xE2\x82\xAC \xC5\xB8", true, "\x80 \x9F"},  // euro sign, Y with diaeresis
        // No replacement and no best fit: each of these would otherwise turn into something else.
        {"\xE6\x97\xA5\xE6\x9C\xAC.txt", false, ""},  // Japanese
        {"\xC5\x82", false, ""},                      // l with stroke, best fit "l"
        {"\xE2\x88\x9E", false, ""},                  // infinity, best fit "8"
        {"a\xF0\x9F\x98\x80", false, ""},             // emoji
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        std::string ansi;
        EXPECT_EQ(cp1252.Encode(c.utf8, ansi), c.ok);
        if (c.ok) {
            EXPECT_EQ(ansi, c.ansi);
        }
    }
}

TEST(AnsiCodePageTest, Cp1252Decodes) {
    const AnsiCodePage cp1252(1252);
    const struct {
        std::string ansi;
        const char* utf8;
    } cases[] = {
        {"\xE4", "\xC3\xA4"},
        {"F\xE4hre.txt", "F\xC3\xA4hre.txt"},
        {"\x80", "\xE2\x82\xAC"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        std::string utf8 = "stale";
        ASSERT_TRUE(cp1252.Decode(c.ansi, utf8));
        EXPECT_EQ(utf8, c.utf8);
    }
}

TEST(AnsiCodePageTest, Cp932RoundTripsJapaneseNames) {
    const AnsiCodePage cp932(932);
    if (!cp932.IsAvailable()) GTEST_SKIP() << "code page 932 not available here";
    const struct {
        const char* utf8;
        std::string ansi;
    } cases[] = {
        {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "\x93\xFA\x96\x7B.txt"},  // double-byte characters
        {"\xE8\xA1\xA8.txt", "\x95\x5C.txt"},                      // second byte is a backslash
        {"\xEF\xBD\xB1", "\xB1"},                                  // half-width katakana: one byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        std::string ansi, back;
        ASSERT_TRUE(cp932.Encode(c.utf8, ansi));
        EXPECT_EQ(ansi, c.ansi);
        ASSERT_TRUE(cp932.Decode(ansi, back));
        EXPECT_EQ(back, c.utf8);
    }
    std::string utf8;
    EXPECT_FALSE(cp932.Decode("a\x93", utf8));  // lead byte without its second byte
}

TEST(AnsiCodePageTest, InvalidUtf8IsRefused) {
    const AnsiCodePage cp1252(1252);
    const char* cases[] = {
        "\x80",                  // continuation byte first
        "a\xC3",                 // cut after the lead byte
        "\xF0\x9F\x98",          // four-byte sequence cut short
        "\xC3\x28",              // second byte not a continuation
        "\xC0\xAF",              // overlong "/"
        "\xE0\x80\xAF",          // overlong "/" in three bytes
        "\xED\xA0\x80",          // surrogate
        "\xF4\x90\x80\x80",      // above U+10FFFF
        "\xF8\x88\x80\x80\x80",  // five-byte form
        "\xFF",
    };
    for (const char* utf8 : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(utf8)));
        std::u16string wide;
        EXPECT_FALSE(Utf8ToUtf16(utf8, wide));
        std::string ansi;
        EXPECT_FALSE(cp1252.Encode(utf8, ansi));
    }
}

TEST(AnsiCodePageTest, Utf16ConversionHandlesEveryLength) {
    const struct {
        const char* utf8;
        std::u16string utf16;
    } cases[] = {
        {"a", u"a"},
        {"\xC3\xA4", u"\u00E4"},
        {"\xEF\xBF\xBD", u"\uFFFD"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},  // surrogate pair
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        std::u16string wide;
        ASSERT_TRUE(Utf8ToUtf16(c.utf8, wide));
        EXPECT_EQ(wide, c.utf16);
        EXPECT_EQ(Utf16ToUtf8(wide), c.utf8);
    }
}

TEST(AnsiCodePageTest, UnknownCodePageIsNotAvailable) { EXPECT_FALSE(AnsiCodePage(59999).IsAvailable()); }

}  // namespace
