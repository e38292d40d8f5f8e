// Every text the updater draws, in the UI language of the run (the language
// runner sets it), measured the way it is drawn, in every state that shows
// texts of its own: the texts and titles with GDI+ in the control's own font,
// string format and rectangle, the buttons with GDI in their font. A text fits when all its characters land in the
// control in whole lines with 2 pixels to spare across. Each run prints its row of the table
// (the pixels each text has to spare across); the runner gathers the rows.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CDlgAskExit.h"
#include "CDlgCheckVer.h"
#include "CDlgDownload.h"
#include "CDlgVerInfo.h"
#include "CVRUpdateDlg.h"
#include "CVRUpdateDlgAskExit.h"
#include "CVRUpdateDlgDownLoad.h"
#include "CVRUpdateDlgVerInfo.h"
#include "CVRUpdateUtil.h"
#include "ControlsTestSupport.h"
#include "DpiSize.h"
#include "FrameTestSupport.h"
#include "TextRendering.h"
#include "UpdateWindowClass.h"

using namespace frametest;

namespace {

// The longest versions the query accepts: four components of up to 255.
constexpr wchar_t kLongestInstalled[] = L"110.220.250.198";
constexpr wchar_t kLongestNew[] = L"110.220.250.199";
// Room a push button leaves beside its text: what the width rule of
// "Install Now" adds to the text (its edge and focus rectangle).
constexpr int kButtonTextInset = 3;
// What every text keeps free beside it: a glyph's antialiased edge, or a
// fallback font a little wider than the one measured, does not reach the
// control's edge. Down, whole lines are enough: a line's height already holds
// the font's descent and leading, and the one-line controls are one line high.
constexpr int kSpare = 2;

// Texts that fit but have less than kSpare, in controls whose size the
// templates fix: the Italian no-updates text (258.56 px) in its 260-pixel
// status line, already as wide as the bar beneath it.
struct Tight {
    const char* language;
    const char* column;
    int spare;
};
constexpr Tight kTight[] = {{"it-IT", "140@1004", 1}};

struct Measure {
    std::string column;  // "text@control"
    std::string state;
    int spare = 0;          // whole pixels to spare across; below 0: cut
    bool linesCut = false;  // the lines do not all fit down
    std::string detail;     // the figures, for a failure
    // Short only where the drawing context's default font lacks the text's
    // glyphs (below): not what Windows shows.
    bool platformOnly = false;
};

std::string Figure(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

int Spare(double needed, double available) {
    // A hundredth of a pixel is the measure's own noise, not a cut.
    return static_cast<int>(std::floor(available - needed + 0.01));
}

// The text in its layout rectangle, measured as GDI+ lays it out: everything
// in, and the lines whole (the height that all lines take, without a limit,
// against the rectangle's).
Measure Fit(HWND window, const Gdiplus::Font& font, const Gdiplus::StringFormat& format, const std::wstring& text,
            const Gdiplus::RectF& layout) {
    Measure m;
    HDC dc = GetDC(window);
    {
        Gdiplus::Graphics graphics(dc);
        // As the controls draw: the widths depend on it.
        graphics.SetTextRenderingHint(kTextRenderingHint);
        const INT length = static_cast<INT>(text.size());
        Gdiplus::RectF inRect, unlimited;
        INT fitted = 0, lines = 0, allLines = 0, allFitted = 0;
        graphics.MeasureString(text.c_str(), length, &font, layout, &format, &inRect, &fitted, &lines);
        // Height 0: as many lines as the text takes.
        const bool noWrap = (format.GetFormatFlags() & Gdiplus::StringFormatFlagsNoWrap) != 0;
        const Gdiplus::RectF open(layout.X, layout.Y, noWrap ? 0.0f : layout.Width, 0.0f);
        graphics.MeasureString(text.c_str(), length, &font, open, &format, &unlimited, &allFitted, &allLines);
        // And how wide it is on one line, for whoever mends the layout.
        Gdiplus::StringFormat oneLine(&format);
        oneLine.SetFormatFlags(format.GetFormatFlags() | Gdiplus::StringFormatFlagsNoWrap);
        Gdiplus::RectF single;
        graphics.MeasureString(text.c_str(), length, &font, Gdiplus::PointF(0.0f, 0.0f), &oneLine, &single);
        m.spare = Spare(unlimited.Width, layout.Width);
        m.linesCut = Spare(unlimited.Height, layout.Height) < 0 || fitted < length;
        m.detail = std::to_string(allLines) + " line(s) of " + Figure(unlimited.Width) + " x " +
                   Figure(unlimited.Height) + " px in " + Figure(layout.Width) + " x " + Figure(layout.Height) + "; " +
                   std::to_string(fitted) + " of " + std::to_string(length) + " characters in " +
                   std::to_string(lines) + " line(s); " + Figure(single.Width) + " px on one line";
    }
    ReleaseDC(window, dc);
    return m;
}

std::string Column(UINT textId, int controlId) { return std::to_string(textId) + "@" + std::to_string(controlId); }

// A text static as it paints itself: its family, size, style and format, its
// client rectangle.
Measure FitStatic(CCustomStatic& text, UINT textId, int controlId) {
    RECT client{};
    GetClientRect(text.GetSafeHwnd(), &client);
    const Gdiplus::Font font(&text.GetFontFamily(), text.emSize, text.fontStyle, text.unit);
    Measure m = Fit(text.GetSafeHwnd(), font, text.stringFormat, text.text,
                    Gdiplus::RectF(0.0f, 0.0f, static_cast<Gdiplus::REAL>(client.right),
                                   static_cast<Gdiplus::REAL>(client.bottom)));
    m.column = Column(textId, controlId);
    return m;
}

// A push button is drawn by the platform, with GDI: its text on one line,
// centred, in the font the dialog gave it, inside its edge. So it is measured
// with GDI in that font (GDI+ measures the same text up to 9 pixels wider than
// GDI draws it, French "Update Now" among them).
Measure FitButton(HWND button, UINT textId) {
    RECT client{};
    GetClientRect(button, &client);
    wchar_t text[256] = {};
    GetWindowTextW(button, text, 256);
    RECT extent{};
    HDC dc = GetDC(button);
    const HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0)));
    DrawTextW(dc, text, -1, &extent, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, previous);
    ReleaseDC(button, dc);
    const int roomWidth = client.right - 2 * kButtonTextInset, roomHeight = client.bottom - 2 * kButtonTextInset;
    Measure m;
    m.column = Column(textId, GetDlgCtrlID(button));
    m.spare = Spare(extent.right, roomWidth);
    m.linesCut = Spare(extent.bottom, roomHeight) < 0;
    m.detail = std::to_string(extent.right) + " x " + std::to_string(extent.bottom) + " px on one line in " +
               std::to_string(roomWidth) + " x " + std::to_string(roomHeight) + " (the button, " +
               std::to_string(kButtonTextInset) + " px in from its edges)";
    return m;
}

// Whether a drawing context as it comes has glyphs for the whole text in its
// default font. The width rule of "Install Now" measures in that font: on
// Japanese Windows it is the Japanese system font, whose full-width characters
// are 16 pixels wide, so the rule widens the button; Wine's has no Japanese
// glyphs and measures boxes of 12, narrower than the button.
bool DefaultFontHasGlyphs(HWND window, const std::wstring& text) {
    HDC dc = GetDC(window);
    std::vector<WORD> glyphs(text.size());
    const DWORD got =
        GetGlyphIndicesW(dc, text.c_str(), static_cast<int>(text.size()), glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS);
    ReleaseDC(window, dc);
    if (got == GDI_ERROR) return false;
    for (WORD glyph : glyphs)
        if (glyph == 0xFFFF) return false;
    return true;
}

// A frame's title, drawn by the frame into its picture at its rectangle.
Measure FitTitle(CTRSStatic& title, int controlId) {
    RECT rect{};
    GetWindowRect(title.GetSafeHwnd(), &rect);
    const Gdiplus::Font font(&title.GetFontFamily(), title.emSize, title.fontStyle, title.unit);
    Measure m = Fit(title.GetSafeHwnd(), font, title.stringFormat, title.text,
                    Gdiplus::RectF(0.0f, 0.0f, static_cast<Gdiplus::REAL>(rect.right - rect.left),
                                   static_cast<Gdiplus::REAL>(rect.bottom - rect.top)));
    m.column = Column(136, controlId);
    return m;
}

// A frame that carries `Inner` in place of its own inner dialog.
template <class Frame, class Inner>
class Carrying : public Frame {
public:
    using Frame::Frame;

protected:
    void CreateInnerDialog() override {
        this->EmbedInnerDialog(std::make_unique<Inner>(this->session), Inner::kTemplateId);
    }
};

// The check or the download while its work runs: the work is never started,
// so the dialog keeps the look it has until the work ends.
template <class Inner>
class NeverStarted : public Inner {
public:
    using Inner::Inner;

protected:
    void OnTimer(UINT_PTR id) override {
        if (id == Inner::kStartTimer)
            this->KillTimer(id);
        else
            Inner::OnTimer(id);
    }
};
using StillCheckingFrame = Carrying<CVRUpdateDlg, NeverStarted<CDlgCheckVer>>;
using StillDownloadingFrame = Carrying<CVRUpdateDlgDownLoad, NeverStarted<CDlgDownload>>;

// The new version with the longest version numbers there are.
class LongestVersions : public CDlgVerInfo {
public:
    using CDlgVerInfo::CDlgVerInfo;

protected:
    std::wstring InstalledVersion() const override { return kLongestInstalled; }
    std::wstring NewVersion() const override { return kLongestNew; }
};
using LongestVersionsFrame = Carrying<CVRUpdateDlgVerInfo, LongestVersions>;

// The download whole at its first poll: the dialog's own judgement then
// shows the ready state.
class DownloadWhole : public CDlgDownload {
public:
    using CDlgDownload::CDlgDownload;

protected:
    void OnTimer(UINT_PTR id) override {
        if (id != kStartTimer) return CDlgDownload::OnTimer(id);
        KillTimer(kStartTimer);
        SetTimer(kPollTimer, 50);
    }
    bool DownloadFinished() const override { return true; }
};
using DownloadWholeFrame = Carrying<CVRUpdateDlgDownLoad, DownloadWhole>;

class TextFitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterUpdateWindowClass(GetModuleHandleW(nullptr)); }
    void SetUp() override { ASSERT_TRUE(controlstest::ArialAvailable()) << controlstest::kNoArial; }

    // Runs the frame until `ready` holds for its inner dialog, then measures
    // (on the frame's thread) what `measure` names.
    template <class Frame, class Inner>
    void InState(const char* state, CVRUpdateUtil* session, const std::function<bool(Inner&)>& ready,
                 const std::function<void(FrameProbe<Frame>&, Inner&)>& measure) {
        FrameProbe<Frame> frame(session);
        frame.realInner = true;
        const size_t before = m_measures.size();
        RunFrame(frame, [&](Driver& d) {
            HWND window = d.WaitForFrame();
            if (!window) return;
            auto* inner = dynamic_cast<Inner*>(d.Ask<CVRUpdateDlgChildBase*>([&] { return frame.GetInnerDialog(); }));
            if (!inner) return;
            d.Settle();
            EXPECT_TRUE(d.WaitUntil([&] { return ready(*inner); })) << state;
            d.OnUi([&] { measure(frame, *inner); });
            // The state as the user sees it, for people to look at.
            const Capture shot = CaptureFrame(window, inner->GetSafeHwnd());
            if (ScreenDpiX() == 96) {
                std::wstring name = L"fit-" + m_tag + L"-";
                for (const char* c = state; *c; ++c) name += *c == ' ' ? L'-' : static_cast<wchar_t>(*c);
                SavePng(shot, ScreenshotFolder() + L"\\" + name + L".png");
            }
            PostMessageW(window, UM_FRAME_OK, 0, 0);
        });
        EXPECT_GT(m_measures.size(), before) << state << ": nothing measured";
        for (size_t i = before; i < m_measures.size(); ++i) m_measures[i].state = state;
    }

    void Add(Measure m) { m_measures.push_back(std::move(m)); }

    static bool Shows(HWND dialog, int id) { return IsWindowVisible(GetDlgItem(dialog, id)) != FALSE; }

    std::vector<Measure> m_measures;
    std::wstring m_tag = L"default";
};

TEST_F(TextFitTest, EveryTextFitsInThisLanguage) {
    const char* tagValue = std::getenv("VR_LANGUAGE_TAG");
    const std::string tag = tagValue ? tagValue : "default";
    m_tag = std::wstring(tag.begin(), tag.end());
    // The pictures of each fallback font of the prefix side by side.
    const char* fonts = std::getenv("VR_FONTS");
    if (fonts && *fonts) m_tag += L"-" + std::wstring(fonts, fonts + std::strlen(fonts));

    InState<StillCheckingFrame, CDlgCheckVer>(
        "checking", nullptr, [](CDlgCheckVer& d) { return Shows(d.GetSafeHwnd(), CDlgCheckVer::kButtonId); },
        [this](auto& frame, CDlgCheckVer& d) {
            Add(FitTitle(frame.Title(), CVRUpdateDlg::kTitleId));
            Add(FitStatic(d.status, 137, CDlgCheckVer::kStatusId));
            Add(FitButton(d.button.GetSafeHwnd(), 138));
        });
    InState<CVRUpdateDlg, CDlgCheckVer>(
        "no updates", nullptr, [](CDlgCheckVer& d) { return d.checkFinished; },
        [this](auto&, CDlgCheckVer& d) {
            Add(FitStatic(d.status, 140, CDlgCheckVer::kStatusId));
            Add(FitButton(d.button.GetSafeHwnd(), 139));
        });
    InState<LongestVersionsFrame, CDlgVerInfo>(
        "new version", nullptr, [](CDlgVerInfo& d) { return Shows(d.GetSafeHwnd(), CDlgVerInfo::kUpdateId); },
        [this](auto& frame, CDlgVerInfo& d) {
            Add(FitTitle(frame.Title(), CVRUpdateDlgVerInfo::kTitleId));
            Add(FitStatic(d.headline, 145, CDlgVerInfo::kHeadlineId));
            Add(FitStatic(d.versions, 146, CDlgVerInfo::kVersionsId));
            Add(FitButton(d.updateButton.GetSafeHwnd(), 144));
            Add(FitButton(d.cancelButton.GetSafeHwnd(), 138));
        });
    InState<StillDownloadingFrame, CDlgDownload>(
        "downloading", nullptr, [](CDlgDownload& d) { return Shows(d.GetSafeHwnd(), CDlgDownload::kCancelId); },
        [this](auto& frame, CDlgDownload& d) {
            Add(FitTitle(frame.Title(), CVRUpdateDlgDownLoad::kTitleId));
            Add(FitStatic(d.status, 141, CDlgDownload::kStatusId));
            Add(FitButton(d.cancelButton.GetSafeHwnd(), 138));
        });
    InState<CVRUpdateDlgDownLoad, CDlgDownload>(
        "failed", nullptr, [](CDlgDownload& d) { return Shows(d.GetSafeHwnd(), CDlgDownload::kRetryId); },
        [this](auto&, CDlgDownload& d) {
            Add(FitStatic(d.status, 152, CDlgDownload::kStatusId));
            Add(FitButton(d.okButton.GetSafeHwnd(), 139));
            Add(FitButton(d.retryButton.GetSafeHwnd(), 153));
        });
    {
        // The ready state needs a session to judge by; this one is never bound,
        // so both of its counts stay 0.
        CVRUpdateUtil session;
        InState<DownloadWholeFrame, CDlgDownload>(
            "ready", &session, [](CDlgDownload& d) { return Shows(d.GetSafeHwnd(), CDlgDownload::kInstallId); },
            [this](auto&, CDlgDownload& d) {
                Add(FitStatic(d.status, 142, CDlgDownload::kStatusId));
                Measure install = FitButton(d.installButton.GetSafeHwnd(), 143);
                wchar_t text[128] = {};
                GetWindowTextW(d.installButton.GetSafeHwnd(), text, 128);
                if ((install.spare < kSpare || install.linesCut) &&
                    !DefaultFontHasGlyphs(d.installButton.GetSafeHwnd(), text)) {
                    install.platformOnly = true;
                    install.detail += "; the width rule measured it in a default font without its glyphs";
                }
                Add(install);
                Add(FitButton(d.readyCancelButton.GetSafeHwnd(), 138));
            });
    }
    {
        // The exit question, over a window that asks it.
        HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP | WS_VISIBLE, 100, 100, 600, 400, nullptr,
                                     nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(owner, nullptr);
        FrameProbe<CVRUpdateDlgAskExit> question(owner, kNoSession);
        question.realInner = true;
        const size_t before = m_measures.size();
        RunFrame(question, [&](Driver& d) {
            HWND window = d.WaitForFrame();
            if (!window) return;
            d.Settle();
            d.OnUi([&] {
                auto* inner = dynamic_cast<CDlgAskExit*>(question.GetInnerDialog());
                if (!inner) return;
                Add(FitTitle(question.Title(), CVRUpdateDlgAskExit::kTitleId));
                Add(FitStatic(inner->question, 147, CDlgAskExit::kQuestionId));
                Add(FitButton(inner->yesButton.GetSafeHwnd(), 148));
                Add(FitButton(inner->cancelButton.GetSafeHwnd(), 138));
            });
            PostMessageW(window, UM_FRAME_OK, 0, 0);
        });
        for (size_t i = before; i < m_measures.size(); ++i) m_measures[i].state = "exit question";
        DestroyWindow(owner);
    }

    // One row of the table: the pixels each text has to spare across; "!"
    // where it needs more, "lines cut" where its lines do not all fit down,
    // "tight" for the known texts above, "wine": only because of the
    // drawing context's default font here.
    auto tight = [&](const Measure& m) -> const Tight* {
        for (const Tight& t : kTight)
            if (tag == t.language && m.column == t.column) return &t;
        return nullptr;
    };
    std::string header = "table: | language |", row = "table: | " + tag + " |";
    for (const Measure& m : m_measures) {
        header += " " + m.column + " |";
        std::string cell = (m.spare >= 0 ? "+" : "") + std::to_string(m.spare);
        if (m.linesCut) cell += " lines cut";
        if (m.spare < kSpare || m.linesCut)
            cell += m.platformOnly ? " wine" : tight(m) && !m.linesCut ? " tight" : " !";
        row += " " + cell + " |";
    }
    std::printf("%s\n%s\n", header.c_str(), row.c_str());
    for (const Measure& m : m_measures) {
        if (m.spare < kSpare || m.linesCut)
            std::printf("%s %s (%s): %s\n", tag.c_str(), m.column.c_str(), m.state.c_str(), m.detail.c_str());
        if (m.platformOnly) continue;
        EXPECT_FALSE(m.linesCut) << m.column << " in the " << m.state << " state does not fit: " << m.detail;
        const Tight* known = tight(m);
        EXPECT_GE(m.spare, known ? known->spare : kSpare)
            << m.column << " in the " << m.state << " state has " << m.spare << " px to spare: " << m.detail;
    }
}

}  // namespace
