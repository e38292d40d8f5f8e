// How the download dialog judges the end of a download, in-process: a session
// bound to the service doubles and the real download frame on the display,
// one row per way the counts can stand when the download ends.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>

#include "CDlgDownload.h"
#include "CVRUpdateDlgDownLoad.h"
#include "DownloadScripts.h"
#include "FrameMessages.h"
#include "FrameTestSupport.h"
#include "SessionFixture.h"
#include "UpdateWindowClass.h"

using namespace frametest;
using namespace updatertest;

namespace {

// Texts 141, 142 and 152 in English, the UI language of this test's run.
constexpr wchar_t kDownloading[] = L"Downloading updates...", kReady[] = L"Ready to install",
                  kFailed[] = L"Update failed.";

// The bytes downloaded when the dialog first looked at the finished flag
// after the service's first half was in.
std::atomic<uint64_t> countAtTheLook{0};

// The download's last report and its end arrive just as the dialog looks at
// the finished flag: the bytes are whole once the flag is set.
class EndBetweenTheReads : public CDlgDownload {
public:
    using CDlgDownload::CDlgDownload;

protected:
    bool DownloadFinished() const override {
        // Not before the service's reports so far are all in.
        const uint64_t count = session->m_ullDownloaded.load();
        if (count < kPackageSize / 2) return false;
        countAtTheLook = count;
        // The service pauses after the first half, then sends the rest and the end.
        return WaitUntil([this] { return CDlgDownload::DownloadFinished(); });
    }
};

class EndBetweenTheReadsFrame : public CVRUpdateDlgDownLoad {
public:
    using CVRUpdateDlgDownLoad::CVRUpdateDlgDownLoad;

protected:
    void CreateInnerDialog() override {
        EmbedInnerDialog(std::make_unique<EndBetweenTheReads>(session), CDlgDownload::kTemplateId);
    }
};

// What the dialog showed once the download had ended.
struct Outcome {
    std::wstring status;
    bool install = false, readyCancel = false, ok = false, retry = false, bar = false, cancel = false;
    int barPosition = -1;
};

class DownloadJudgementTest : public SessionFixture {
protected:
    static void SetUpTestSuite() { RegisterUpdateWindowClass(GetModuleHandleW(nullptr)); }

    // Runs the download frame over a bound session whose service plays
    // `download`, until the dialog shows the ready or the failed state.
    template <class Frame>
    Outcome Run(const std::string& download) {
        // The size is announced by the query, as in the program.
        Scenario(kOfferQuery + download);
        CVRUpdateUtil& session = Bound();
        EXPECT_TRUE(session.QueryVRSVer());
        EXPECT_TRUE(QueryFinished());
        EXPECT_EQ(session.m_ullNewSize.load(), kPackageSize);
        FrameProbe<Frame> frame(&session);
        frame.realInner = true;
        Outcome seen;
        RunFrame(frame, [&](Driver& d) {
            HWND window = d.WaitForFrame();
            if (!window) return;
            const HWND inner = d.Ask<HWND>([&] { return frame.InnerWindow(); });
            auto status = [inner] {
                wchar_t text[256] = L"";
                GetDlgItemTextW(inner, CDlgDownload::kStatusId, text, 256);
                return std::wstring(text);
            };
            d.WaitUntil([&] { return status() != kDownloading; }, 30000);
            d.OnUi([&] {
                auto shown = [inner](int id) { return IsWindowVisible(GetDlgItem(inner, id)) != FALSE; };
                seen.status = status();
                seen.install = shown(CDlgDownload::kInstallId);
                seen.readyCancel = shown(CDlgDownload::kReadyCancelId);
                seen.ok = shown(CDlgDownload::kOkId);
                seen.retry = shown(CDlgDownload::kRetryId);
                seen.bar = shown(CDlgDownload::kProgressId);
                seen.cancel = shown(CDlgDownload::kCancelId);
                seen.barPosition =
                    static_cast<int>(SendDlgItemMessageW(inner, CDlgDownload::kProgressId, PBM_GETPOS, 0, 0));
            });
            PostMessageW(window, UM_FRAME_CANCEL, 0, 0);
        });
        return seen;
    }

    static void ExpectReady(const Outcome& o, const char* what) {
        EXPECT_EQ(o.status, kReady) << what;
        EXPECT_TRUE(o.install && o.readyCancel && o.bar) << what;
        EXPECT_FALSE(o.ok || o.retry || o.cancel) << what;
        EXPECT_EQ(o.barPosition, 100) << what;
    }
    static void ExpectFailed(const Outcome& o, const char* what) {
        EXPECT_EQ(o.status, kFailed) << what;
        EXPECT_TRUE(o.ok && o.retry) << what;
        EXPECT_FALSE(o.install || o.readyCancel || o.bar || o.cancel) << what;
    }
};

TEST_F(DownloadJudgementTest, ReadyOnlyWhenTheBytesDownloadedAreTheAnnouncedSize) {
    struct Case {
        const char* what;
        std::string download;
        bool ready;
    };
    const Case cases[] = {
        {"whole", kWholeDownload, true},
        {"fewer bytes than announced", kDownloadBegin + DownloadProgress(kPackageSize - 1) + kDownloadEnd, false},
        {"more bytes than announced", kDownloadBegin + DownloadProgress(kPackageSize + 1) + kDownloadEnd, false},
        {"broken: an error and the end",
         kDownloadBegin + DownloadProgress(kPackageSize / 2) +
             "Download\tError\tWin-Orvane\tOrvane\t80072EFD\nDownload\tDownloadEnd\n",
         false},
        // The size alone at the product's end does not make it whole.
        {"the size at the end only", kDownloadBegin + kDownloadEnd, false},
    };
    for (const Case& c : cases) {
        const Outcome o = Run<CVRUpdateDlgDownLoad>(c.download);
        if (c.ready)
            ExpectReady(o, c.what);
        else
            ExpectFailed(o, c.what);
    }
}

TEST_F(DownloadJudgementTest, AnEndThatArrivesBetweenTheReadsIsJudgedOnTheFinalCounts) {
    // Half, and then nothing until the dialog looks: the rest and the end
    // come while it does.
    ExpectReady(Run<EndBetweenTheReadsFrame>(kDownloadBegin + DownloadProgress(kPackageSize / 2) + DownloadPause(2000) +
                                             DownloadProgress(kPackageSize) + kDownloadEnd),
                "end between");
    EXPECT_EQ(countAtTheLook.load(), kPackageSize / 2) << "the dialog looked while only half was in";
}

}  // namespace
