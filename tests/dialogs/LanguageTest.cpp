#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ControlsTestSupport.h"
#include "DibSurface.h"
#include "FontFamilyChoice.h"
#include "FrameTestSupport.h"
#include "LanguageTexts.h"
#include "ResourceText.h"
#include "UiLanguage.h"

// The updater's texts in the nine languages it carries, and the rules that
// follow the user's UI language. The tables and the rules are checked in any
// process; UiLanguageTest runs once per UI language (language-test.sh sets the
// process's language and names it in VR_LANGUAGE_TAG).
namespace {

using controlstest::Narrow;

using Language = LanguageTexts;
constexpr const auto& kIds = LanguageTexts::kIds;
constexpr const auto& kLanguages = kLanguageTexts;
constexpr size_t kTextCount = LanguageTexts::kTextCount;
constexpr const wchar_t* kArial = LanguageTexts::kArial;
constexpr const wchar_t* kInstalled = L"2.0.0.6";
constexpr const wchar_t* kNew = L"2.1.0.0";

// Languages the updater does not carry: the English texts, with the rules of
// their own primary language.
struct Other {
    const char* tag;
    LANGID id;
    bool newFirst;
    const wchar_t* question;
};
const Other kOthers[] = {{"ru-RU", 0x0419, false, L"Update your Veltrana Orvane to 2.0.0.6 from 2.1.0.0 now?"},
                         {"pt-BR", 0x0416, false, L"Update your Veltrana Orvane to 2.0.0.6 from 2.1.0.0 now?"},
                         {"en-GB", 0x0809, true, L"Update your Veltrana Orvane to 2.1.0.0 from 2.0.0.6 now?"}};

const Language& English() { return *LanguageTexts::Find(0x0409); }

// What a language outside the nine must get.
Language AsOther(const Other& other) {
    Language language = English();
    language.tag = other.tag;
    language.id = other.id;
    language.newFirst = other.newFirst;
    language.question = other.question;
    return language;
}

HMODULE Self() { return GetModuleHandleW(nullptr); }

// A text straight from one language's table, not through the platform's choice.
std::wstring TableText(UINT id, LANGID language) {
    HRSRC found = FindResourceExW(Self(), RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), language);
    if (!found) return L"<no table>";
    const auto* entry = static_cast<const WCHAR*>(LockResource(LoadResource(Self(), found)));
    for (UINT i = 0; i < id % 16; ++i) entry += 1 + *entry;
    return std::wstring(entry + 1, *entry);
}

BOOL CALLBACK CollectLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR into) {
    reinterpret_cast<std::set<LANGID>*>(into)->insert(language);
    return TRUE;
}

std::set<LANGID> TableLanguages(UINT block) {
    std::set<LANGID> languages;
    EnumResourceLanguagesW(Self(), RT_STRING, MAKEINTRESOURCEW(block), CollectLanguage,
                           reinterpret_cast<LONG_PTR>(&languages));
    return languages;
}

std::wstring Wide(const char* text) { return std::wstring(text, text + std::char_traits<char>::length(text)); }

}  // namespace

TEST(LanguageTablesTest, EveryLanguageCarriesEveryTextAndNothingElse) {
    std::set<LANGID> nine;
    for (const Language& language : kLanguages) nine.insert(language.id);
    ASSERT_EQ(nine.size(), 9u);
    // Ids 128-143 and 144-159 form the two string blocks that hold the texts.
    EXPECT_EQ(TableLanguages(9), nine);
    EXPECT_EQ(TableLanguages(10), nine);
    for (const Language& language : kLanguages) {
        for (size_t i = 0; i < kTextCount; ++i)
            EXPECT_EQ(Narrow(TableText(kIds[i], language.id)), Narrow(language.texts[i]))
                << language.tag << " " << kIds[i];
        for (UINT id = 128; id < 160; ++id) {
            if (std::find(std::begin(kIds), std::end(kIds), id) == std::end(kIds)) {
                EXPECT_EQ(Narrow(TableText(id, language.id)), "") << language.tag << " " << id;
            }
        }
    }
}

TEST(LanguageRulesTest, FaceSizeAndVersionOrderByPrimaryLanguage) {
    std::vector<Language> languages(std::begin(kLanguages), std::end(kLanguages));
    for (const Other& other : kOthers) languages.push_back(AsOther(other));
    for (const Language& language : languages) {
        const WORD primary = PRIMARYLANGID(language.id);
        EXPECT_EQ(Narrow(UiFace(primary)), Narrow(language.face)) << language.tag;
        EXPECT_EQ(TextPointSizeFor(primary), language.pointSize) << language.tag;
        EXPECT_EQ(NewVersionFirst(primary), language.newFirst) << language.tag;
        EXPECT_EQ(Narrow(FillVersionQuestion(L"%s|%s", kInstalled, kNew, primary)),
                  language.newFirst ? "2.1.0.0|2.0.0.6" : "2.0.0.6|2.1.0.0")
            << language.tag;
        EXPECT_EQ(Narrow(FillVersionQuestion(language.Text(146), kInstalled, kNew, primary)), Narrow(language.question))
            << language.tag;
    }
}

TEST(LanguageRulesTest, QuestionPatternsOfAnyShape) {
    struct Case {
        const wchar_t* pattern;
        const wchar_t* installed;
        const char* filled;
    };
    for (const Case& c :
         {Case{L"", kInstalled, ""}, Case{L"no versions", kInstalled, "no versions"},
          Case{L"only %s", kInstalled, "only 2.1.0.0"}, Case{L"%s %s %s", kInstalled, "2.1.0.0 2.0.0.6 %s"},
          Case{L"%d%% %s %S %s", kInstalled, "%d%% 2.1.0.0 %S 2.0.0.6"}, Case{L"%s to %s", L"%s", "2.1.0.0 to %s"},
          Case{L"%s", L"", "2.1.0.0"}, Case{L"%s%s", L"", "2.1.0.0"}})
        EXPECT_EQ(Narrow(FillVersionQuestion(c.pattern, c.installed, kNew, LANG_ENGLISH)), c.filled)
            << Narrow(c.pattern);
}

namespace {

// One character drawn alone, black on white, in the family: its pixels.
std::vector<uint32_t> DrawAlone(const Gdiplus::FontFamily& family, wchar_t character, INT style) {
    DibSurface surface(40, 40);
    {
        Gdiplus::Graphics graphics(surface.Dc());
        graphics.Clear(Gdiplus::Color(255, 255, 255, 255));
        Gdiplus::Font font(&family, 24, style, Gdiplus::UnitPixel);
        Gdiplus::SolidBrush black(Gdiplus::Color(255, 0, 0, 0));
        graphics.DrawString(&character, 1, &font, Gdiplus::PointF(4, 4), &black);
    }
    std::vector<uint32_t> pixels(surface.Bits(), surface.Bits() + 40 * 40);
    for (uint32_t& pixel : pixels) pixel &= 0xFFFFFF;
    return pixels;
}

// The language's texts as a dialog would draw them, for a person to look at.
bool SaveTextsPicture(const Gdiplus::FontFamily& family, float pointSize, const std::vector<std::wstring>& lines,
                      const std::wstring& path) {
    constexpr int kWidth = 480, kLineHeight = 20;
    const int height = kLineHeight * static_cast<int>(lines.size()) + 8;
    DibSurface surface(kWidth, height);
    {
        Gdiplus::Graphics graphics(surface.Dc());
        graphics.Clear(Gdiplus::Color(255, 255, 255, 255));
        Gdiplus::Font font(&family, pointSize, Gdiplus::FontStyleRegular, Gdiplus::UnitPoint);
        Gdiplus::SolidBrush grey(Gdiplus::Color(0xFF727272));
        for (size_t i = 0; i < lines.size(); ++i)
            graphics.DrawString(lines[i].c_str(), -1, &font,
                                Gdiplus::PointF(6, 4 + kLineHeight * static_cast<float>(i)), &grey);
    }
    frametest::Capture capture;
    capture.width = kWidth;
    capture.height = height;
    capture.pixels.assign(surface.Bits(), surface.Bits() + kWidth * height);
    return frametest::SavePng(capture, path);
}

}  // namespace

// Run by language-test.sh with the process's UI language set: the platform
// picks the table, English for a language the updater does not carry.
TEST(UiLanguageTest, TextsAndRulesOfTheUserLanguage) {
    const char* tag = std::getenv("VR_LANGUAGE_TAG");
    ASSERT_NE(tag, nullptr) << "VR_LANGUAGE_TAG is not set: language-test.sh runs this once per UI language";
    const Language* carried = std::find_if(std::begin(kLanguages), std::end(kLanguages),
                                           [&](const Language& l) { return std::string(l.tag) == tag; });
    const Other* other =
        std::find_if(std::begin(kOthers), std::end(kOthers), [&](const Other& o) { return std::string(o.tag) == tag; });
    ASSERT_TRUE(carried != std::end(kLanguages) || other != std::end(kOthers)) << "no expectations for " << tag;
    const Language expected = carried != std::end(kLanguages) ? *carried : AsOther(*other);

    ASSERT_EQ(GetUserDefaultUILanguage(), expected.id) << tag;
    const WORD primary = UserUiPrimaryLanguage();
    EXPECT_EQ(primary, PRIMARYLANGID(expected.id));

    std::map<UINT, std::wstring> texts;
    for (UINT id : kIds) {
        texts[id] = LoadResourceText(Self(), id);
        EXPECT_EQ(Narrow(texts[id]), Narrow(expected.Text(id))) << tag << " " << id;
    }
    EXPECT_EQ(LoadResourceText(Self(), 151), L"");

    EXPECT_EQ(Narrow(UiFace()), Narrow(expected.face));
    EXPECT_EQ(TextPointSizeFor(primary), expected.pointSize);
    EXPECT_EQ(NewVersionFirst(primary), expected.newFirst);
    const std::wstring question = FillVersionQuestion(texts[146], kInstalled, kNew, primary);
    EXPECT_EQ(Narrow(question), Narrow(expected.question));

    // "Microsoft JhengHei" is not installed, so every language draws with
    // Arial; the font link must give it the CJK glyphs. A missing glyph is
    // drawn as the same box for every character, so the characters beyond
    // ASCII must each show something and all differ.
    ASSERT_TRUE(controlstest::ArialAvailable()) << controlstest::kNoArial;
    auto family = CreateFamilyOrArial(UiFace());
    ASSERT_TRUE(family);
    EXPECT_EQ(Narrow(FamilyName(*family)), Narrow(FamilyName(Gdiplus::FontFamily(kArial))));
    std::wstring characters;
    for (const auto& [id, text] : texts)
        for (wchar_t c : text)
            if (c > 0x7F && !iswspace(c) && characters.find(c) == std::wstring::npos && characters.size() < 8)
                characters += c;
    const std::vector<uint32_t> blank(40 * 40, 0xFFFFFF);
    // The dialogs' texts are bold: both faces must reach the CJK glyphs.
    for (INT style : {Gdiplus::FontStyleRegular, Gdiplus::FontStyleBold}) {
        std::vector<std::vector<uint32_t>> glyphs;
        for (wchar_t c : characters) {
            glyphs.push_back(DrawAlone(*family, c, style));
            EXPECT_NE(glyphs.back(), blank)
                << tag << ", style " << style << ": nothing drawn for U+" << std::hex << static_cast<int>(c);
            for (size_t i = 0; i + 1 < glyphs.size(); ++i)
                EXPECT_NE(glyphs[i], glyphs.back())
                    << tag << ", style " << style << ": U+" << std::hex << static_cast<int>(characters[i]) << " and U+"
                    << static_cast<int>(c) << " look the same";
        }
    }

    std::vector<std::wstring> lines;
    for (UINT id : {136, 137, 140, 141, 142, 145}) lines.push_back(texts[id]);
    lines.push_back(question);
    for (UINT id : {147, 152}) lines.push_back(texts[id]);
    std::wstring buttons;
    for (UINT id : {138, 139, 143, 144, 148, 153}) buttons += (buttons.empty() ? L"" : L" | ") + texts[id];
    lines.push_back(buttons);
    lines.push_back(texts[150]);
    const std::wstring path = frametest::ScreenshotFolder() + L"\\texts-" + Wide(tag) + L".png";
    EXPECT_TRUE(SaveTextsPicture(*family, expected.pointSize, lines, path));
}
