#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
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
// follow the language of the table a UI language gets. The tables and the
// rules are checked in any process; UiLanguageTest runs once per UI language
// (language-test.sh sets the process's language and names it in
// VR_LANGUAGE_TAG).
namespace {

using controlstest::Narrow;

using Language = LanguageTexts;
constexpr const auto& kIds = LanguageTexts::kIds;
constexpr const auto& kLanguages = kLanguageTexts;
constexpr size_t kTextCount = LanguageTexts::kTextCount;
constexpr const wchar_t* kArial = LanguageTexts::kArial;
constexpr const wchar_t* kInstalled = L"2.0.0.6";
constexpr const wchar_t* kNew = L"2.1.0.0";

// What the user reads in each UI language, worked out by hand with 3.2.0.41
// installed and 3.10.0.2 offered: the table the platform picks, text 146 with
// both versions filled in, the face and the point size. The rules follow the
// table, not the UI language, so a language without a table of its own reads
// the English sentence in English order. The table picked is Wine's: Wine
// tries the UI language, then its primary language with the neutral
// sublanguage, then English (United States), and no table here is neutral.
// Windows tries the UI language and its neutral parent as well (es-MX -> es,
// zh-HK -> zh-Hant, zh-SG -> zh-Hans, pt-BR -> pt), then the other preferred
// UI languages; where it lands elsewhere the rules follow it there.
struct UiCase {
    const char* tag;
    LANGID ui;
    LANGID table;
    const wchar_t* question;
    const wchar_t* face;
    float points;
};
constexpr const wchar_t* kJhengHei = LanguageTexts::kJhengHei;
constexpr const wchar_t* kEnglishQuestion = L"Update your Veltrana Orvane to 3.10.0.2 from 3.2.0.41 now?";
const UiCase kUiCases[] = {
    {"zh-TW", 0x0404, 0x0404, L"立即更新您的 Veltrana Orvane 3.2.0.41 到 3.10.0.2 嗎？", kJhengHei, 8},
    {"de-DE", 0x0407, 0x0407, L"Wollen Sie jetzt Ihren Veltrana Orvane von 3.2.0.41 zu 3.10.0.2 updaten?", kArial, 8},
    {"en-US", 0x0409, 0x0409, kEnglishQuestion, kArial, 8},
    {"fr-FR", 0x040C, 0x040C, L"Mettre à jour votre Veltrana Orvane de 3.2.0.41 à 3.10.0.2 maintenant ?", kArial, 7},
    {"it-IT", 0x0410, 0x0410, L"Aggiorna ora il tuo Veltrana Orvane a 3.10.0.2 da 3.2.0.41?", kArial, 8},
    {"ja-JP", 0x0411, 0x0411, L"今すぐ 3.2.0.41 から 3.10.0.2 に Veltrana Orvane を更新しますか？", kArial, 8},
    {"ko-KR", 0x0412, 0x0412, L"Veltrana Orvane를 3.2.0.41에서 3.10.0.2로 지금 업데이트하시겠습니까?", kArial, 8},
    {"zh-CN", 0x0804, 0x0804, L"现在把您的 Veltrana Orvane 从 3.2.0.41 升级到 3.10.0.2吗？", kJhengHei, 8},
    {"es-ES", 0x0C0A, 0x0C0A, L"¿Actualizar su Veltrana Orvane a 3.10.0.2 desde 3.2.0.41 ahora?", kArial, 7},
    // No table of their own: English, in English order, Arial, 8 points.
    {"pt-BR", 0x0416, 0x0409, kEnglishQuestion, kArial, 8},
    {"ru-RU", 0x0419, 0x0409, kEnglishQuestion, kArial, 8},
    {"nl-NL", 0x0413, 0x0409, kEnglishQuestion, kArial, 8},
    {"pl-PL", 0x0415, 0x0409, kEnglishQuestion, kArial, 8},
    {"en-GB", 0x0809, 0x0409, kEnglishQuestion, kArial, 8},
    {"de-AT", 0x0C07, 0x0409, kEnglishQuestion, kArial, 8},
    {"de-CH", 0x0807, 0x0409, kEnglishQuestion, kArial, 8},
    // Before, these took the rules of their own language over English texts:
    // French 7 points, the installed version first.
    {"fr-CA", 0x0C0C, 0x0409, kEnglishQuestion, kArial, 8},
    {"es-MX", 0x080A, 0x0409, kEnglishQuestion, kArial, 8},
    // ... and the Chinese face with the installed version first.
    {"zh-HK", 0x0C04, 0x0409, kEnglishQuestion, kArial, 8},
    {"zh-SG", 0x1004, 0x0409, kEnglishQuestion, kArial, 8},
};
constexpr const wchar_t* kCaseInstalled = L"3.2.0.41";
constexpr const wchar_t* kCaseNew = L"3.10.0.2";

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
    for (const Language& language : kLanguages) {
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

// The rules of the table each UI language gets, checked in any process.
TEST(LanguageRulesTest, EveryUiLanguageReadsItsTableInTheTablesOrder) {
    for (const UiCase& c : kUiCases) {
        const Language* table = LanguageTexts::Find(c.table);
        ASSERT_NE(table, nullptr) << c.tag;
        const WORD primary = PRIMARYLANGID(c.table);
        EXPECT_EQ(Narrow(UiFace(primary)), Narrow(c.face)) << c.tag;
        EXPECT_EQ(TextPointSizeFor(primary), c.points) << c.tag;
        EXPECT_EQ(Narrow(FillVersionQuestion(TableText(146, c.table), kCaseInstalled, kCaseNew, primary)),
                  Narrow(c.question))
            << c.tag;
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
// picks the table, English for a language the updater does not carry, and the
// rules follow the table it picked.
TEST(UiLanguageTest, TextsAndRulesOfTheUserLanguage) {
    const char* tag = std::getenv("VR_LANGUAGE_TAG");
    ASSERT_NE(tag, nullptr) << "VR_LANGUAGE_TAG is not set: language-test.sh runs this once per UI language";
    const UiCase* expected = std::find_if(std::begin(kUiCases), std::end(kUiCases),
                                          [&](const UiCase& c) { return std::string(c.tag) == tag; });
    ASSERT_NE(expected, std::end(kUiCases)) << "no expectations for " << tag;
    const Language* table = LanguageTexts::Find(expected->table);
    ASSERT_NE(table, nullptr);

    ASSERT_EQ(GetUserDefaultUILanguage(), expected->ui) << tag;
    EXPECT_EQ(ResourceTextLanguage(Self(), 146), expected->table) << tag;
    const WORD language = TextLanguage(Self());

    std::map<UINT, std::wstring> texts;
    for (UINT id : kIds) {
        texts[id] = LoadResourceText(Self(), id);
        EXPECT_EQ(Narrow(texts[id]), Narrow(table->Text(id))) << tag << " " << id;
    }
    EXPECT_EQ(LoadResourceText(Self(), 151), L"");
    EXPECT_EQ(ResourceTextLanguage(Self(), 151), 0);

    const std::wstring face = UiFace(language);
    EXPECT_EQ(Narrow(face), Narrow(expected->face));
    EXPECT_EQ(TextPointSizeFor(language), expected->points);
    EXPECT_EQ(Narrow(FillVersionQuestion(texts[146], kCaseInstalled, kCaseNew, language)), Narrow(expected->question));
    const std::wstring question = FillVersionQuestion(texts[146], kInstalled, kNew, language);
    EXPECT_EQ(Narrow(question), Narrow(table->question));
    std::printf("table: UI language | table | face | points | text 146, 3.2.0.41 installed, 3.10.0.2 new\n");
    std::printf("table: %s | %s | %s | %g | %s\n", tag, table->tag, Narrow(face).c_str(), TextPointSizeFor(language),
                Narrow(expected->question).c_str());

    // "Microsoft JhengHei" is not installed, so every language draws with
    // Arial; the font link must give it the CJK glyphs. A missing glyph is
    // drawn as the same box for every character, so the characters beyond
    // ASCII must each show something and all differ.
    ASSERT_TRUE(controlstest::ArialAvailable()) << controlstest::kNoArial;
    auto family = CreateFamilyOrArial(face);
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
    EXPECT_TRUE(SaveTextsPicture(*family, expected->points, lines, path));
}
