// The four frames with their real inner dialogs on the display: the inner
// dialog and its controls must look like one picture with the frame's skin,
// and the exit question must answer to the mouse only.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../../testing/WindowFront.h"
#include "CDlgVerInfo.h"
#include "CVRUpdateDlg.h"
#include "CVRUpdateDlgAskExit.h"
#include "CVRUpdateDlgDownLoad.h"
#include "CVRUpdateDlgVerInfo.h"
#include "ControlsTestSupport.h"
#include "DpiSize.h"
#include "FrameTestSupport.h"
#include "UpdateWindowClass.h"

using namespace frametest;

namespace {

class InnerDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterUpdateWindowClass(GetModuleHandleW(nullptr)); }
    void SetUp() override { ASSERT_TRUE(controlstest::ArialAvailable()) << controlstest::kNoArial; }
};

std::wstring Widen(const char* text) { return std::wstring(text, text + strlen(text)); }

int Channel(uint32_t colour, int shift) { return static_cast<int>((colour >> shift) & 0xFF); }

// The skin pixel as the layered frame shows it: blended over black.
uint32_t OverBlack(uint32_t argb) {
    const int alpha = Channel(argb, 24);
    uint32_t result = 0;
    for (int shift : {0, 8, 16}) result |= static_cast<uint32_t>((Channel(argb, shift) * alpha + 127) / 255) << shift;
    return result;
}

int Deviation(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift : {0, 8, 16}) worst = std::max(worst, std::abs(Channel(a, shift) - Channel(b, shift)));
    return worst;
}

std::wstring WindowText(HWND window) {
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
}

struct Control {
    int id;
    std::wstring className, text;
    RECT rect;  // on the screen
    bool visible;
};

// What a frame showed: its picture and where everything was.
struct Look {
    std::string name;
    WORD skinId = 0;
    RECT frame{}, inner{};
    std::vector<Control> controls;
    Capture shot;

    const Control* Find(int id) const {
        for (const Control& c : controls)
            if (c.id == id) return &c;
        return nullptr;
    }
};

// The box of a text's ink in a look (screen coordinates): the pixels of the
// control that differ clearly from the skin. Empty when there are none.
RECT InkOf(const Look& look, const Capture& skin, const RECT& control) {
    RECT ink{1 << 20, 1 << 20, -1, -1};
    for (int y = control.top; y < control.bottom; ++y)
        for (int x = control.left; x < control.right; ++x) {
            const int fx = x - look.frame.left, fy = y - look.frame.top;
            if (Deviation(look.shot.At(fx, fy), OverBlack(skin.At(fx, fy))) > 40) {
                ink.top = std::min(ink.top, static_cast<LONG>(y)), ink.bottom = std::max(ink.bottom, static_cast<LONG>(y));
                ink.left = std::min(ink.left, static_cast<LONG>(x)), ink.right = std::max(ink.right, static_cast<LONG>(x));
            }
        }
    return ink;
}

bool IsShownText(const Control& c) { return c.className == L"Static" && c.visible && !c.text.empty(); }

void Observe(Look& look, HWND frame, HWND inner) {
    look.frame = WindowRect(frame);
    look.inner = WindowRect(inner);
    for (HWND c = GetWindow(inner, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        wchar_t className[64] = {};
        GetClassNameW(c, className, 64);
        look.controls.push_back(
            {GetDlgCtrlID(c), className, WindowText(c), WindowRect(c), IsWindowVisible(c) != FALSE});
    }
    // The picture once every text shows: on a loaded machine the texts may
    // still be on their way to the screen. One that never shows stays
    // missing in the last picture, for the checks to find.
    const Capture skin = DecodePngResource(look.skinId);
    for (int waited = 0;; waited += 100) {
        look.shot = CaptureFrame(frame, inner);
        bool allShown = true;
        for (const Control& c : look.controls)
            if (IsShownText(c)) allShown = allShown && InkOf(look, skin, c.rect).right >= 0;
        if (allShown || waited >= 5000) break;
        Sleep(100);
    }
    if (ScreenDpiX() == 96) SavePng(look.shot, ScreenshotFolder() + L"\\inner-" + Widen(look.name.c_str()) + L".png");
}

template <class Frame>
Look ShowFrame(const char* name, WORD skinId) {
    Look look;
    look.name = name;
    look.skinId = skinId;
    FrameProbe<Frame> frame(kNoSession);
    frame.realInner = true;
    const INT_PTR result = RunFrame(frame, [&](Driver& d) {
        HWND window = d.WaitForFrame();
        if (!window) return;
        d.Settle(600);
        Observe(look, window, d.Ask<HWND>([&] { return frame.InnerWindow(); }));
        PostMessageW(window, UM_FRAME_OK, 0, 0);
    });
    EXPECT_EQ(result, IDOK) << name;
    return look;
}

// The exit question is asked inside the run of a frame; its owner is that frame.
Look ShowExitQuestion() {
    Look look;
    look.name = "exit";
    look.skinId = 131;
    FrameProbe<CVRUpdateDlg> owner(kNoSession);
    owner.realInner = true;
    RunFrame(owner, [&](Driver& d) {
        HWND window = d.WaitForFrame();
        if (!window) return;
        d.OnUi([&] {
            FrameProbe<CVRUpdateDlgAskExit> exit(window, kNoSession);
            exit.realInner = true;
            std::thread observer([&] {
                Driver e(exit.window);
                if (HWND w = e.WaitForFrame()) {
                    e.Settle(600);
                    Observe(look, w, e.Ask<HWND>([&] { return exit.InnerWindow(); }));
                    PostMessageW(w, UM_FRAME_OK, 0, 0);
                }
            });
            exit.DoModal();
            observer.join();
        });
        PostMessageW(window, UM_FRAME_OK, 0, 0);
    });
    return look;
}

bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// Compares the screen with the skin at the same point of the frame.
struct SkinMatch {
    int compared = 0, matching = 0, worst = 0;
    std::string worstAt;
};

void CompareWithSkin(const Look& look, const Capture& skin, int x, int y, SkinMatch& match) {
    const int fx = x - look.frame.left, fy = y - look.frame.top;
    const int deviation = Deviation(look.shot.At(fx, fy), OverBlack(skin.At(fx, fy)));
    ++match.compared;
    match.matching += deviation <= 3;
    if (deviation > match.worst) {
        match.worst = deviation;
        match.worstAt = std::to_string(fx) + "," + std::to_string(fy);
    }
}

void ExpectSeamless(const Look& look) {
    SCOPED_TRACE(look.name);
    const Capture skin = DecodePngResource(look.skinId);
    ASSERT_EQ(look.shot.width, skin.width);
    ASSERT_EQ(look.shot.height, skin.height);
    auto onControl = [&](int x, int y) {
        for (const Control& c : look.controls)
            if (c.visible && Inside(c.rect, x, y)) return true;
        return false;
    };

    // Along every edge, two pixels deep, the inner dialog is the skin.
    SkinMatch edges;
    const RECT& r = look.inner;
    for (int depth = 0; depth < 2; ++depth) {
        for (int x = r.left; x < r.right; ++x)
            for (int y : {r.top + depth, r.bottom - 1 - depth})
                if (!onControl(x, y)) CompareWithSkin(look, skin, x, y, edges);
        for (int y = r.top; y < r.bottom; ++y)
            for (int x : {r.left + depth, r.right - 1 - depth})
                if (!onControl(x, y)) CompareWithSkin(look, skin, x, y, edges);
    }
    EXPECT_GT(edges.compared, 2 * (r.right - r.left + r.bottom - r.top));
    EXPECT_EQ(edges.matching, edges.compared) << "worst " << edges.worst << " at " << edges.worstAt;

    for (const Control& c : look.controls) {
        if (!c.visible) continue;
        SCOPED_TRACE("control " + std::to_string(c.id));
        if (c.className == L"Button") {
            // The skin right up to the button, all around it.
            SkinMatch around;
            for (int x = c.rect.left - 2; x < c.rect.right + 2; ++x)
                for (int y : {c.rect.top - 2, c.rect.top - 1, c.rect.bottom, c.rect.bottom + 1})
                    if (!onControl(x, y)) CompareWithSkin(look, skin, x, y, around);
            EXPECT_EQ(around.matching, around.compared) << "worst " << around.worst << " at " << around.worstAt;
        } else if (c.className == L"Static") {
            // Texts and the logo show the skin behind them, not a grey box.
            SkinMatch behind;
            for (int y = c.rect.top; y < c.rect.bottom; ++y)
                for (int x = c.rect.left; x < c.rect.right; ++x) CompareWithSkin(look, skin, x, y, behind);
            // The logo fills most of its static; a text leaves most of it bare.
            const bool logo = c.id == 1008 || c.id == 1009 || c.id == 1020;
            if (!logo) {
                EXPECT_GT(behind.matching, behind.compared / 3)
                    << "pixels of the skin in the control, " << c.rect.right - c.rect.left << "x"
                    << c.rect.bottom - c.rect.top;
            }
            EXPECT_LT(behind.matching, behind.compared) << "something is drawn on it";
            // Its top-left corner is never ink: the skin itself (the logo's
            // background is taken a little lower, where the panel is alike).
            SkinMatch corner;
            CompareWithSkin(look, skin, c.rect.left, c.rect.top, corner);
            EXPECT_EQ(corner.matching, 1) << "deviation " << corner.worst;
        }
    }
}

void ExpectTexts(const Look& look, const std::vector<std::pair<int, std::wstring>>& texts,
                 const std::vector<int>& hidden = {}) {
    SCOPED_TRACE(look.name);
    for (const auto& [id, text] : texts) {
        const Control* c = look.Find(id);
        ASSERT_NE(c, nullptr) << id;
        EXPECT_EQ(c->text, text) << id;
        EXPECT_TRUE(c->visible) << id;
    }
    for (int id : hidden) {
        const Control* c = look.Find(id);
        ASSERT_NE(c, nullptr) << id;
        EXPECT_FALSE(c->visible) << id;
    }
}

TEST_F(InnerDialogTest, EachInnerDialogIsOnePictureWithItsFrame) {
    const std::vector<Look> looks{ShowFrame<CVRUpdateDlg>("check", 129), ShowFrame<CVRUpdateDlgVerInfo>("version", 130),
                                  ShowFrame<CVRUpdateDlgDownLoad>("download", 129), ShowExitQuestion()};
    for (const Look& look : looks) ExpectSeamless(look);

    // English texts in place of the templates' placeholders. Without a session
    // the check shows that there is nothing to update, and the download fails
    // at once, with "OK" and "Retry" in the places of the ready state's buttons.
    ExpectTexts(looks[0], {{1004, L"There are no updates available at this time."}, {1001, L"OK"}}, {1006});
    ExpectTexts(looks[1], {{1021, L"A new version of Veltrana Orvane is available!"},
                           {1022, L"Update your Veltrana Orvane to X.X.X.X from X.X.X.X now?"},
                           {1016, L"Update Now"},
                           {1017, L"Cancel"}});
    ExpectTexts(looks[2], {{1005, L"Update failed."}, {1028, L"OK"}, {1029, L"Retry"}}, {1002, 1003, 1007, 1031});
    for (auto [moved, place] : {std::pair{1028, 1002}, std::pair{1029, 1003}}) {
        ASSERT_NE(looks[2].Find(moved), nullptr);
        ASSERT_NE(looks[2].Find(place), nullptr);
        EXPECT_TRUE(EqualRect(&looks[2].Find(moved)->rect, &looks[2].Find(place)->rect)) << moved << " on " << place;
    }
    ExpectTexts(looks[3], {{1024, L"Do you want to exit Veltrana Orvane Update?"}, {1027, L"Yes"}, {1026, L"Cancel"}});
}

// Pixel sizes at whatever DPI this display has; the DPI script compares the
// file written at 96 and at 144 DPI.
TEST_F(InnerDialogTest, GeometryForThisDisplay) {
    const std::vector<Look> looks{ShowFrame<CVRUpdateDlg>("check", 129), ShowFrame<CVRUpdateDlgVerInfo>("version", 130),
                                  ShowFrame<CVRUpdateDlgDownLoad>("download", 129), ShowExitQuestion()};
    const char* out = std::getenv("VR_GEOMETRY_OUT");
    FILE* file = out ? std::fopen(out, "w") : nullptr;
    if (file) std::fprintf(file, "display_dpi=%d\n", ScreenDpiX());
    for (const Look& look : looks) {
        const Capture skin = DecodePngResource(look.skinId);
        ASSERT_EQ(look.shot.width, skin.width) << look.name;
        for (const Control& c : look.controls) {
            if (!file) continue;
            std::fprintf(file, "%s %d at %ld,%ld %ldx%ld", look.name.c_str(), c.id, c.rect.left - look.inner.left,
                         c.rect.top - look.inner.top, c.rect.right - c.rect.left, c.rect.bottom - c.rect.top);
            if (c.className == L"Static" && c.visible) {
                // The text's ink: how large the letters came out.
                const RECT ink = InkOf(look, skin, c.rect);
                std::fprintf(file, " ink %ldx%ld", ink.right - ink.left + 1, ink.bottom - ink.top + 1);
            }
            std::fprintf(file, "\n");
        }
    }
    if (file) std::fclose(file);
}

// The exit question over a running frame, answered with the real mouse.
class ExitQuestionTest : public InnerDialogTest {
protected:
    struct Round {
        INT_PTR result = 0;
        POINT ownerClient{};  // the owner's client origin on the screen
        RECT question{}, afterDrag{};
        bool upAfterKeys = false;
        int ticksWhileOpen = 0;
    };

    static std::atomic<int> s_ticks;
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) { ++s_ticks; }

    static POINT Centre(const RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

    static void Click(HWND button) {
        // The button's window in front first: an unmanaged layered frame can come above it.
        windowfront::BringToFront(button);
        const POINT at = Centre(WindowRect(button));
        Driver::MoveMouse(at.x, at.y);
        Sleep(150);
        Driver::LeftDown();
        Sleep(80);
        Driver::LeftUp();
    }

    // Runs the question once over a check frame and clicks `buttonId`.
    static Round Ask(int buttonId) {
        Round round;
        FrameProbe<CVRUpdateDlg> owner(kNoSession);
        owner.realInner = true;
        RunFrame(owner, [&](Driver& d) {
            HWND window = d.WaitForFrame();
            if (!window) return;
            d.Settle();
            ClientToScreen(window, &round.ownerClient);
            // The asking dialog's timer, which the question must not hold up.
            d.OnUi([&] { SetTimer(window, 77, 50, &Tick); });
            d.OnUi([&] {
                FrameProbe<CVRUpdateDlgAskExit> question(window, kNoSession);
                question.realInner = true;
                std::thread user([&] {
                    Driver q(question.window);
                    HWND w = q.WaitForFrame();
                    if (!w) return;
                    q.Settle(400);
                    round.question = WindowRect(w);
                    const int ticks = s_ticks.load();
                    // Ten ticks of the 50 ms timer; a held-back timer never gets there.
                    q.WaitUntil([&] { return s_ticks.load() - ticks >= 10; });
                    round.ticksWhileOpen = s_ticks.load() - ticks;
                    // Keys do nothing, wherever the focus is.
                    q.OnUi([&] { SetForegroundWindow(w); });
                    for (WORD key : {VK_RETURN, VK_ESCAPE, VK_SPACE}) Driver::Key(key);
                    Driver::Key(VK_F4, true);
                    q.Settle(600);
                    round.upAfterKeys = IsWindow(w) && IsWindowVisible(w);
                    // It cannot be dragged away from the corner it covers.
                    const POINT grab{round.question.left + 50, round.question.top + 35};
                    Driver::MoveMouse(grab.x, grab.y);
                    Sleep(100);
                    Driver::LeftDown();
                    for (int step = 1; step <= 4; ++step) {
                        Driver::MoveMouse(grab.x + 15 * step, grab.y + 10 * step);
                        Sleep(60);
                    }
                    Driver::LeftUp();
                    q.Settle(300);
                    round.afterDrag = WindowRect(w);
                    HWND button = GetDlgItem(q.Ask<HWND>([&] { return question.InnerWindow(); }), buttonId);
                    Click(button);
                });
                round.result = question.DoModal();
                user.join();
            });
            d.OnUi([&] { KillTimer(window, 77); });
            PostMessageW(window, UM_FRAME_OK, 0, 0);
        });
        return round;
    }
};

std::atomic<int> ExitQuestionTest::s_ticks{0};

TEST_F(ExitQuestionTest, YesAndCancelAnswerAndNothingElseDoes) {
    struct Case {
        int button;
        INT_PTR result;
        const char* name;
    };
    for (const Case& c : {Case{1027, IDOK, "Yes"}, Case{1026, IDCANCEL, "Cancel"}}) {
        SCOPED_TRACE(c.name);
        const Round round = Ask(c.button);
        EXPECT_EQ(round.result, c.result);
        // Over the top-left corner of the asking frame, in the skin's size.
        EXPECT_EQ(round.question.left, round.ownerClient.x);
        EXPECT_EQ(round.question.top, round.ownerClient.y);
        EXPECT_EQ(round.question.right - round.question.left, 420);
        EXPECT_EQ(round.question.bottom - round.question.top, 207);
        EXPECT_TRUE(round.upAfterKeys) << "Enter, Escape, Space or Alt+F4 ended the question";
        EXPECT_EQ(round.afterDrag.left, round.question.left);
        EXPECT_EQ(round.afterDrag.top, round.question.top);
        // 50 ms timer for a second: about 20 ticks, none held back.
        EXPECT_GE(round.ticksWhileOpen, 10);
    }
}

TEST_F(ExitQuestionTest, MissingSkinIsAFailedQuestionThatShowsNothing) {
    HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP | WS_VISIBLE, 150, 120, 600, 400, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(owner, nullptr);
    FrameProbe<CVRUpdateDlgAskExit> question(owner, kNoSession);
    question.realInner = true;
    question.missingSkin = 4242;
    EXPECT_EQ(question.DoModal(), -1);
    EXPECT_EQ(question.shows.load(), 0);
    EXPECT_EQ(question.innerCreations.load(), 0);
    EXPECT_TRUE(IsWindowEnabled(owner)) << "the owner is usable again";
    DestroyWindow(owner);
}

// A picture of the question for people to look at, in the UI language of the
// run (the language runner sets it; the file name says which).
TEST_F(ExitQuestionTest, ScreenshotInThisLanguage) {
    const char* tag = std::getenv("VR_LANGUAGE_TAG");
    const Look look = ShowExitQuestion();
    ASSERT_FALSE(look.shot.pixels.empty());
    const Control* question = look.Find(1024);
    ASSERT_NE(question, nullptr);
    EXPECT_FALSE(question->text.empty());
    if (ScreenDpiX() == 96) {
        EXPECT_TRUE(SavePng(look.shot, ScreenshotFolder() + L"\\exit-" + Widen(tag ? tag : "default") + L".png"));
    }
}

}  // namespace

namespace {

// "Install Now" in the UI language of the run: widened to the left to its
// text's width + 6 when the text is at least as wide as the button, else left
// at the template's place; the right edge stays where it was.
TEST_F(InnerDialogTest, InstallNowFitsItsTextInThisLanguage) {
    FrameProbe<CVRUpdateDlgDownLoad> frame(kNoSession);
    frame.realInner = true;
    RECT install{}, centredCancel{}, dialog{};
    int textWidth = 0;
    RunFrame(frame, [&](Driver& d) {
        HWND window = d.WaitForFrame();
        if (!window) return;
        d.Settle();
        HWND inner = d.Ask<HWND>([&] { return frame.InnerWindow(); });
        dialog = WindowRect(inner);
        install = WindowRect(GetDlgItem(inner, 1002));
        centredCancel = WindowRect(GetDlgItem(inner, 1031));
        // Measured as the dialog does: the button's drawing context as it comes.
        HWND button = GetDlgItem(inner, 1002);
        wchar_t text[128] = {};
        GetWindowTextW(button, text, 128);
        HDC dc = GetDC(button);
        SIZE extent{};
        GetTextExtentPoint32W(dc, text, static_cast<int>(wcslen(text)), &extent);
        ReleaseDC(button, dc);
        textWidth = extent.cx;
        PostMessageW(window, UM_FRAME_OK, 0, 0);
    });
    // The template's "Install Now" (43, 60, 75 x 17 dialog units) lies at
    // 65..178 of the inner dialog at the fixed 96-DPI layout, as wide as the
    // centred "Cancel", which never moves.
    const int templateWidth = centredCancel.right - centredCancel.left;
    ASSERT_EQ(templateWidth, 113);
    EXPECT_EQ(install.right - dialog.left, 178) << "the right edge stays";
    EXPECT_EQ(install.top, centredCancel.top);
    EXPECT_EQ(install.bottom, centredCancel.bottom);
    if (textWidth >= templateWidth) {
        EXPECT_EQ(install.right - install.left, textWidth + 6) << "widened to the text";
    } else {
        EXPECT_EQ(install.right - install.left, templateWidth) << "a text that fits leaves the button as it is";
    }
    const char* tag = std::getenv("VR_LANGUAGE_TAG");
    std::printf("%s: text %d px, button %ld px (template %d)\n", tag ? tag : "default", textWidth,
                install.right - install.left, templateWidth);
}

}  // namespace

namespace {

// The new version with its notes page there, so that the browser shows.
class WithNotesPage : public CDlgVerInfo {
public:
    using CDlgVerInfo::CDlgVerInfo;
    static std::wstring& Page() {
        static std::wstring page;
        return page;
    }

protected:
    std::wstring ReleaseNotePath() const override { return Page(); }
};
class WithNotesPageFrame : public CVRUpdateDlgVerInfo {
public:
    using CVRUpdateDlgVerInfo::CVRUpdateDlgVerInfo;

protected:
    void CreateInnerDialog() override {
        EmbedInnerDialog(std::make_unique<WithNotesPage>(session), CDlgVerInfo::kTemplateId);
    }
};

// The inset box of a skin, found in its pixels: what differs from the panel's
// fill inside the opaque panel is the box with its outline; its inside is the
// run of the colour at its middle. Frame coordinates; empty without a box.
RECT InsetBoxInside(const Capture& skin, const RECT& panel) {
    const uint32_t fill = skin.At(panel.left + 10, panel.top + 10);
    RECT box{panel.right, panel.bottom, panel.left, panel.top};
    // Three pixels in, clear of the panel's edge and rounded corners.
    for (int y = panel.top + 3; y < panel.bottom - 3; ++y)
        for (int x = panel.left + 3; x < panel.right - 3; ++x)
            if (skin.At(x, y) != fill) {
                box.left = std::min<LONG>(box.left, x), box.right = std::max<LONG>(box.right, x + 1);
                box.top = std::min<LONG>(box.top, y), box.bottom = std::max<LONG>(box.bottom, y + 1);
            }
    if (box.left >= box.right) return RECT{};
    const int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
    const uint32_t inside = skin.At(cx, cy);
    RECT r{cx, cy, cx + 1, cy + 1};
    while (r.left > box.left && skin.At(r.left - 1, cy) == inside) --r.left;
    while (r.right < box.right && skin.At(r.right, cy) == inside) ++r.right;
    while (r.top > box.top && skin.At(cx, r.top - 1) == inside) --r.top;
    while (r.bottom < box.bottom && skin.At(cx, r.bottom) == inside) ++r.bottom;
    return r;
}

std::string Describe(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " to " + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// The release notes lie on the inset box that skin 130 draws for them: the
// browser covers the box's inside exactly, under the box's outline, and
// reaches past none of its edges.
TEST_F(InnerDialogTest, TheReleaseNotesLieOnTheInsetBoxOfTheirSkin) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    WithNotesPage::Page() = std::wstring(temp) + L"inset-box-notes.htm";
    {
        FILE* page = _wfopen(WithNotesPage::Page().c_str(), L"wb");
        ASSERT_NE(page, nullptr);
        std::fputs("<html><body>Notes</body></html>", page);
        std::fclose(page);
    }
    RECT frameRect{}, browser{};
    bool shown = false;
    Capture shot;
    FrameProbe<WithNotesPageFrame> frame(kNoSession);
    frame.realInner = true;
    RunFrame(frame, [&](Driver& d) {
        HWND window = d.WaitForFrame();
        if (!window) return;
        d.Settle(600);
        HWND inner = d.Ask<HWND>([&] { return frame.InnerWindow(); });
        frameRect = WindowRect(window);
        HWND notes = GetDlgItem(inner, CDlgVerInfo::kBrowserId);
        browser = WindowRect(notes);
        shown = IsWindowVisible(notes) != FALSE;
        shot = CaptureFrame(window, inner);
        PostMessageW(window, UM_FRAME_OK, 0, 0);
    });
    DeleteFileW(WithNotesPage::Page().c_str());
    EXPECT_TRUE(shown) << "the browser shows the page";
    if (ScreenDpiX() == 96) SavePng(shot, ScreenshotFolder() + L"\\inner-version-notes.png");
    OffsetRect(&browser, -frameRect.left, -frameRect.top);

    const Capture skin = DecodePngResource(130);
    const RECT box = InsetBoxInside(skin, RECT{37, 23, 486, 307});
    ASSERT_LT(box.left, box.right) << "skin 130 draws no inset box";
    EXPECT_TRUE(EqualRect(&browser, &box))
        << "browser at " << Describe(browser) << ", the inside of the box at " << Describe(box);
}

}  // namespace
