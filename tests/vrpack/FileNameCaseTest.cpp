/*
 * Checks the uppercase mapping that decides when two file names count as one. A fixed table pins
 * single UTF-16 units, and whole names are folded to show that the mapping is applied unit by
 * unit. On Windows the mapping is also held against the system's own table, for the characters of
 * fourteen code pages. That comparison looks at which characters fall together, not at the
 * uppercase values themselves.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "AnsiCodePage.h"
#include "FileNameCase.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Shows a unit as its code point, so that failures stay readable for letters that look alike.
// "U+FFFF" and its NUL need seven of the eight bytes.
std::string Hex(char16_t c) {
    char text[8];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

// A letter is raised only where its uppercase leads back to it. U+03C3 becomes U+03A3, but the
// final sigma U+03C2 stays, because U+03A3 lowers to U+03C3. The mapping is one unit to one unit,
// so sharp s stays too, and surrogate halves pass through unchanged.
TEST(FileNameCaseTest, UpperOfEachKindOfLetter) {
    const struct {
        char16_t c, upper;
        const char* what;
    } cases[] = {
        {u'a', u'A', "ASCII"},
        {u'z', u'Z', "ASCII"},
        {u'A', u'A', "already upper"},
        {u'0', u'0', "digit"},
        {u'.', u'.', "punctuation"},
        {u'\u00E4', u'\u00C4', "Latin-1"},
        {u'\u00FE', u'\u00DE', "thorn"},
        {u'\u00FF', u'\u0178', "y with diaeresis, upper outside Latin-1"},
        {u'\u00B5', u'\u00B5', "micro sign: its upper mu has its own lower"},
        {u'\u00DF', u'\u00DF', "sharp s has no one-letter upper"},
        {u'\u0101', u'\u0100', "every other unit"},
        {u'\u0100', u'\u0100', "the upper of a pair"},
        {u'\u0131', u'\u0131', "dotless i does not become I"},
        {u'\u017F', u'\u017F', "long s does not become S"},
        {u'\u0130', u'\u0130', "capital I with dot"},
        {u'\u01C5', u'\u01C5', "title case"},
        {u'\u01C6', u'\u01C4', "lower of three"},
        {u'\u03C2', u'\u03C2', "final sigma: its upper has another lower"},
        {u'\u03C3', u'\u03A3', "sigma"},
        {u'\u0451', u'\u0401', "Cyrillic"},
        {u'\u2170', u'\u2160', "Roman numeral"},
        {u'\u24D0', u'\u24B6', "circled letter"},
        {u'\uFF41', u'\uFF21', "full width"},
        {u'\uFF5A', u'\uFF3A', "last full width"},
        {u'\u65E5', u'\u65E5', "ideograph"},
        {char16_t(0xD801), char16_t(0xD801), "surrogates stay as they are"},
        {char16_t(0xDC28), char16_t(0xDC28), "surrogates stay as they are"},
        {u'\uFFFF', u'\uFFFF', "last unit"},
    };
    for (const auto& c : cases) EXPECT_EQ(Hex(FileNameCase::Upper(c.c)), Hex(c.upper)) << Hex(c.c) << " " << c.what;
}

TEST(FileNameCaseTest, FoldsEveryUnitOfAName) {
    EXPECT_EQ(FileNameCase::Fold(u"\u00C4rger.txt"), FileNameCase::Fold(u"\u00E4RGER.TXT"));
    EXPECT_EQ(FileNameCase::Fold(u"\u00C4rger.txt"), u"\u00C4RGER.TXT");
    // Case is folded but accents are kept: A with diaeresis and plain A remain different names.
    EXPECT_NE(FileNameCase::Fold(u"\u00C4rger.txt"), FileNameCase::Fold(u"Arger.txt"));
    EXPECT_EQ(FileNameCase::Fold(u""), u"");
}

#ifdef _WIN32
// Every character of a code page as the code page tables decode it (one
// UTF-16 unit each), single bytes and, in double-byte code pages, every
// lead byte with every trail byte.
std::vector<char16_t> CharactersOf(unsigned codePage) {
    const AnsiCodePage cp(codePage);
    CPINFO info{};
    GetCPInfo(codePage, &info);
    std::vector<std::string> sequences;
    std::set<unsigned char> leads;
    // LeadByte holds pairs of first and last lead byte, closed by zeros. Code page 932, for
    // example, gives 81 to 9F and E0 to FC. For a single-byte code page the first entry is already
    // zero and the set stays empty.
    for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i]; i += 2)
        for (unsigned b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; ++b) leads.insert(static_cast<unsigned char>(b));
    // Counting from 1 leaves out NUL, which cannot be part of a file name.
    for (unsigned b = 1; b < 256; ++b) {
        if (!leads.count(static_cast<unsigned char>(b))) {
            sequences.push_back(std::string(1, static_cast<char>(b)));
            continue;
        }
        // A lead byte is no character by itself, so it is tried with each nonzero second byte.
        // Pairs that the code page does not define drop out below when Decode fails.
        for (unsigned t = 1; t < 256; ++t) sequences.push_back({static_cast<char>(b), static_cast<char>(t)});
    }
    // Different byte sequences can decode to the same character; the set keeps it once, in sorted
    // order.
    std::set<char16_t> characters;
    for (const auto& bytes : sequences) {
        std::string utf8;
        std::u16string wide;
        // Sequences that decode to more than one unit are left out, since Upper works on single
        // units.
        if (cp.Decode(bytes, utf8) && Utf8ToUtf16(utf8, wide) && wide.size() == 1) characters.insert(wide[0]);
    }
    return {characters.begin(), characters.end()};
}

// The system compares file names by its own uppercase table, the one that
// CompareStringOrdinal with ignore-case uses.
TEST(FileNameCaseOnWindows, FoldsEveryCodePageAsTheSystemDoes) {
    using Upcase = WCHAR(WINAPI*)(WCHAR);
    // The function is looked up in ntdll at run time. The step through void* avoids compiler
    // warnings about casting between unrelated function types.
    const auto systemUpper = reinterpret_cast<Upcase>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll"), "RtlUpcaseUnicodeChar")));
    ASSERT_NE(systemUpper, nullptr);
    for (unsigned codePage :
         {874u, 932u, 936u, 949u, 950u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u, 1257u, 1258u}) {
        SCOPED_TRACE("code page " + std::to_string(codePage));
        ASSERT_TRUE(IsValidCodePage(codePage));
        const auto characters = CharactersOf(codePage);
        // Single-byte code pages hold about 250 characters, double-byte ones thousands.
        EXPECT_GT(characters.size(), codePage < 1000 && codePage != 874 ? 7000u : 200u);
        // The two foldings must put the code page's characters into the same groups.
        std::map<char16_t, std::set<char16_t>> ours, system;
        // Both maps collect the characters under their uppercase: a and A land together under A.
        for (char16_t c : characters) {
            ours[FileNameCase::Upper(c)].insert(c);
            system[static_cast<char16_t>(systemUpper(static_cast<WCHAR>(c)))].insert(c);
        }
        // The uppercase keys are dropped here. It does not matter which letter stands for a group,
        // only that both sides form the same groups.
        std::set<std::set<char16_t>> ourGroups, systemGroups;
        for (const auto& [upper, group] : ours) ourGroups.insert(group);
        for (const auto& [upper, group] : system) systemGroups.insert(group);
        // A group that differs in a single member is missing on the other side as a whole, so such
        // a difference is reported from both directions.
        for (const auto& group : ourGroups)
            if (!systemGroups.count(group))
                ADD_FAILURE() << "folded together here only: " << Hex(*group.begin()) << " and " << group.size() - 1
                              << " more";
        for (const auto& group : systemGroups)
            if (!ourGroups.count(group))
                ADD_FAILURE() << "folded together by the system only: " << Hex(*group.begin()) << " and "
                              << group.size() - 1 << " more";
        // And the system's comparison agrees within every group.
        size_t pairs = 0;
        for (const auto& group : ourGroups) {
            for (char16_t a : group)
                for (char16_t b : group) {
                    const auto wa = static_cast<wchar_t>(a), wb = static_cast<wchar_t>(b);
                    EXPECT_EQ(CompareStringOrdinal(&wa, 1, &wb, 1, TRUE), CSTR_EQUAL) << Hex(a) << " " << Hex(b);
                    // Counts ordered pairs of different characters, so a and A add two. Were the
                    // total zero, each character would have been compared with itself alone.
                    pairs += a != b;
                }
        }
        EXPECT_GT(pairs, 0u);
    }
}
#endif

}  // namespace
