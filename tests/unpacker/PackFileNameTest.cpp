/*
 * Checks which UTF-16 names WhyNotBareFileName accepts as a plain file name and which it refuses.
 * The function returns nullptr for an accepted name and an explanatory text for a refused one, so
 * the tests look at the verdict and at the text. Both tests run through a table of names and put
 * each one, made printable, into the trace, so that a failure tells which row it came from.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "PackFileName.h"

namespace {

// ASCII as is, everything else as \uXXXX, for readable failure messages.
std::string Printable(std::u16string_view name) {
    std::string out;
    for (char16_t c : name) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            // Six characters and the NUL take 7 bytes: a char16_t never needs more than four hex
            // digits.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
            out += escaped;
        }
    }
    return out;
}

constexpr bool kBare = true;
constexpr bool kRefused = false;

TEST(PackFileNameTest, AcceptsBareNamesAndRefusesEverythingElse) {
    // A device name is judged by the part before the first dot, less its trailing spaces:
    // nul.tar.gz and "CON .txt" are refused, x.con is not. COM and LPT need exactly one digit from
    // 1 to 9, or a superscript 1, 2 or 3, so COM0, COM10 and COM with a superscript 4 pass. The
    // name with a NUL inside has its length spelled out, since the view would otherwise end at
    // that NUL.
    const struct {
        std::u16string_view name;
        bool bare;
    } cases[] = {
        // Ordinary names, dots and spaces inside, non-ASCII.
        {u"setup.exe", kBare},
        {u"a", kBare},
        {u"a..b", kBare},
        {u".gitignore", kBare},
        {u"name with spaces.txt", kBare},
        {u" leading.txt", kBare},
        {u"F\u00E4hre.txt", kBare},
        {u"\u65E5\u672C.txt", kBare},
        {u"\u20AC \u00DF \u00FF", kBare},
        // Near misses of device names.
        {u"console.log", kBare},
        {u"CON1", kBare},
        {u"COM0", kBare},
        {u"COM10", kBare},
        {u"LPT", kBare},
        {u"nul-file", kBare},
        {u"x.con", kBare},
        {u"CONIN$x", kBare},
        {u"COM\u00B9\u00B9", kBare},
        {u"COM\u2074", kBare},
        // Empty, folders, only dots and spaces.
        {u"", kRefused},
        {u".", kRefused},
        {u"..", kRefused},
        {u"...", kRefused},
        {u" ", kRefused},
        {u". .", kRefused},
        // Windows drops trailing dots and spaces and would write another file.
        {u"run.bat.", kRefused},
        {u"b.txt ", kRefused},
        {u"a.", kRefused},
        {u"a.txt...", kRefused},
        {u"a.txt. .", kRefused},
        {u"\u00C4.txt\u3000", kBare},
        {u"a.txt\u00A0", kBare},
        // Control characters.
        {u"tab\tname", kRefused},
        {u"line\nbreak", kRefused},
        {u"\x01", kRefused},
        {u"a\x1F", kRefused},
        {std::u16string_view(u"a\0b", 3), kRefused},
        // Folder parts, drives, streams.
        {u"a/b", kRefused},
        {u"a\\b", kRefused},
        {u"..\\x", kRefused},
        {u"../x", kRefused},
        {u"\\\\server\\share", kRefused},
        {u"C:x", kRefused},
        {u"a:stream", kRefused},
        // Characters Windows does not allow.
        {u"x<y", kRefused},
        {u"x>y", kRefused},
        {u"x\"y", kRefused},
        {u"x|y", kRefused},
        {u"a?b", kRefused},
        {u"a*b", kRefused},
        // Devices, in any case, with extensions or trailing spaces.
        {u"CON", kRefused},
        {u"con", kRefused},
        {u"PRN", kRefused},
        {u"aUx", kRefused},
        {u"NUL", kRefused},
        {u"NUL ", kRefused},
        {u"con.txt", kRefused},
        {u"CON .txt", kRefused},
        {u"nul.tar.gz", kRefused},
        {u"prn.", kRefused},
        {u"CONIN$", kRefused},
        {u"conout$.txt", kRefused},
        {u"COM1", kRefused},
        {u"com1.log", kRefused},
        {u"Com9", kRefused},
        {u"lpt1", kRefused},
        {u"LPT9.txt", kRefused},
        {u"COM\u00B9", kRefused},
        {u"com\u00B2.txt", kRefused},
        {u"LPT\u00B3", kRefused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("name \"" + Printable(c.name) + "\"");
        const char* why = WhyNotBareFileName(c.name);
        if (c.bare) {
            // The text is streamed on failure alone, and then why is not null.
            EXPECT_EQ(why, nullptr) << why;
        } else {
            // ASSERT, because building a string_view from a null pointer is undefined.
            ASSERT_NE(why, nullptr);
            EXPECT_GT(std::string_view(why).size(), 5u);
        }
    }
}

// The last character decides the wording: "b.txt. " ends in a space after a dot and must say
// space. "NUL." is a device name as well, yet its message has to mention the dot.
TEST(PackFileNameTest, TrailingDotOrSpaceSaysWhichOne) {
    const struct {
        std::u16string_view name;
        const char* word;
    } cases[] = {
        {u"run.bat.", "dot"}, {u"a.txt..", "dot"}, {u"b.txt ", "space"}, {u"b.txt. ", "space"}, {u"NUL.", "dot"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("name \"" + Printable(c.name) + "\"");
        const char* why = WhyNotBareFileName(c.name);
        ASSERT_NE(why, nullptr);
        EXPECT_NE(std::string_view(why).find(c.word), std::string_view::npos) << why;
    }
}

}  // namespace
