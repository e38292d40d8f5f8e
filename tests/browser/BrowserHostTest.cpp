// The release-notes browser's host under Wine, with the real web browser
// control: which dialog gives which site, the document-host handler, the
// download control, the page navigated to or the browser hidden, and the
// browser on the skin's inset box of the new-version frame.
#include <exdisp.h>
#include <mshtmdid.h>
#include <mshtmhst.h>
#include <olectl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "BrowserHostTestResources.h"
#include "CControlContainer.h"
#include "CCustomControlSite.h"
#include "CCustomOccManager.h"
#include "CDialog.h"
#include "CDlgVerInfo.h"
#include "CExplorer1.h"
#include "CVRUpdateDlgVerInfo.h"
#include "ComBstr.h"
#include "ControlsTestSupport.h"
#include "FrameTestSupport.h"
#include "ReleaseNoteDocument.h"
#include "UpdateWindowClass.h"
#include "WinHandle.h"

using namespace frametest;

namespace {
const UINT kBrowse = RegisterWindowMessageW(kVerInfoBrowseMessage);

bool HasHandler(IUnknown* site) {
    ComPtr<IUnknown> handler;
    return site && SUCCEEDED(site->QueryInterface(IID_IDocHostUIHandler, reinterpret_cast<void**>(handler.Out())));
}

CControlSite* SiteOf(HWND dialog, int id) { return CControlSite::FromHostWindow(GetDlgItem(dialog, id)); }

std::wstring LocationOf(CControlSite* site) {
    ComPtr<IWebBrowser2> browser;
    if (!site || FAILED(site->QueryControl(IID_IWebBrowser2, reinterpret_cast<void**>(browser.Out())))) return L"?";
    ComBstr location;
    if (FAILED(browser->get_LocationURL(location.Out()))) return L"?";
    return location.Text();
}

bool WritePage(const std::wstring& path, const char* html) {
    WinHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return file && WriteFile(file.Get(), html, static_cast<DWORD>(strlen(html)), &written, nullptr);
}

void RemovePage(const std::wstring& path) {
    DeleteFileW(path.c_str());
    RemoveDirectoryW(path.c_str());
}

// An empty container of a window of the test's choice, for the manager.
ComPtr<CControlContainer> ContainerOf(HWND window) {
    ComPtr<CControlContainer> container(new CControlContainer({}));
    container->CreateControls(window);
    return container;
}

// A plain window that answers the site request as the test says.
class Answerer : public CWindow {
public:
    std::function<LRESULT(WPARAM, SiteRequest*)> answer;
    int asked = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kBrowse) {
            ++asked;
            return answer ? answer(wParam, reinterpret_cast<SiteRequest*>(lParam)) : 0;
        }
        return CWindow::WindowProc(message, wParam, lParam);
    }
};

HWND MakeWindow(HWND parent) {
    return CreateWindowExW(0, L"STATIC", L"", parent ? WS_CHILD : WS_POPUP, 0, 0, 50, 50, parent, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// A site of the browser host that keeps what the browser asked of it.
class RecordingSite : public CCustomControlSite {
public:
    using CCustomControlSite::CCustomControlSite;
    static inline std::vector<IID> asked;
    static inline std::vector<DISPID> ambients;

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        asked.push_back(iid);
        return CCustomControlSite::QueryInterface(iid, object);
    }

protected:
    bool GetAmbientProperty(DISPID id, VARIANT& value) override {
        ambients.push_back(id);
        return CCustomControlSite::GetAmbientProperty(id, value);
    }
};

// The new-version dialog, answering with the recording site and with the
// page of the test's choice.
class RecordingVerInfo : public CDlgVerInfo {
public:
    RecordingVerInfo() : CDlgVerInfo(kNoSession) {}
    std::wstring page;

protected:
    std::wstring ReleaseNotePath() const override { return page; }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kBrowse) {
            auto* request = reinterpret_cast<SiteRequest*>(lParam);
            request->site.Reset(new RecordingSite(request->container));
            return 1;
        }
        return CDlgVerInfo::WindowProc(message, wParam, lParam);
    }
};

class BrowserHostTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RegisterUpdateWindowClass(GetModuleHandleW(nullptr));
        // A temporary folder of this program's own, so the page it writes and
        // removes is not the one other tests of the prefix work with.
        wchar_t temp[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH + 1, temp);
        ownTemp = std::wstring(temp) + L"browser-host-tests";
        CreateDirectoryW(ownTemp.c_str(), nullptr);
        SetEnvironmentVariableW(L"TMP", ownTemp.c_str());
        SetEnvironmentVariableW(L"TEMP", ownTemp.c_str());
    }
    static void TearDownTestSuite() {
        RemoveDirectoryW((ownTemp + L"\\Veltrana").c_str());
        RemoveDirectoryW(ownTemp.c_str());
    }
    static inline std::wstring ownTemp;

    void SetUp() override {
        ASSERT_EQ(GetReleaseNotePath(), ownTemp + L"\\Veltrana\\VRUpdateReleaseNote.htm");
        // As the program does at start-up.
        CControlContainerManager::Install(std::make_unique<CCustomOccManager>());
        page = GetReleaseNotePath();
        ASSERT_FALSE(page.empty());
        RemovePage(page);
    }
    void TearDown() override {
        RemovePage(page);
        CControlContainerManager::Install(nullptr);
    }
    std::wstring page;
};
}  // namespace

// The new-version dialog answers the request only with 1 and a request for a
// container; each answer is a site with the document-host handler.
TEST_F(BrowserHostTest, NewVersionDialogAnswersTheSiteRequest) {
    CDlgVerInfo dialog(kNoSession);
    ASSERT_TRUE(dialog.Create(nullptr));
    HWND window = dialog.GetSafeHwnd();
    ComPtr<CControlContainer> container = ContainerOf(window);
    struct Case {
        const char* name;
        WPARAM wParam;
        bool withRequest, withContainer;
        LRESULT answer;
    };
    for (const Case& c : {Case{"request", 1, true, true, 1}, Case{"first parameter 0", 0, true, true, 0},
                          Case{"first parameter 2", 2, true, true, 0}, Case{"no request", 1, false, true, 0},
                          Case{"no container", 1, true, false, 0}}) {
        SiteRequest request{c.withContainer ? container.Get() : nullptr, {}};
        EXPECT_EQ(SendMessageW(window, kBrowse, c.wParam, c.withRequest ? reinterpret_cast<LPARAM>(&request) : 0),
                  c.answer)
            << c.name;
        EXPECT_EQ(static_cast<bool>(request.site), c.answer == 1) << c.name;
        if (request.site) {
            EXPECT_EQ(request.site->GetContainer(), container.Get());
            EXPECT_TRUE(HasHandler(static_cast<IOleClientSite*>(request.site.Get()))) << c.name;
        }
    }
}

// The manager walks from the container's window up the parent chain until a
// window answers with a site; without one the framework's site is used.
TEST_F(BrowserHostTest, ManagerAsksUpTheWindowChain) {
    HWND top = MakeWindow(nullptr);
    HWND middle = MakeWindow(top);
    HWND bottom = MakeWindow(middle);
    Answerer topAnswer, middleAnswer, bottomAnswer;
    ASSERT_TRUE(topAnswer.Attach(top) && middleAnswer.Attach(middle) && bottomAnswer.Attach(bottom));
    Answerer* answerers[] = {&bottomAnswer, &middleAnswer, &topAnswer};

    ComPtr<CControlContainer> container = ContainerOf(bottom);
    CCustomOccManager manager;
    EXPECT_FALSE(manager.CreateSite(nullptr));

    struct Case {
        const char* name;
        int answering;  // 0 bottom, 1 middle, 2 top, -1 none
        bool giveSite;  // the answer brings a site
        int asked[3];   // how often each window was asked
        bool handler;   // the site has the document-host handler
    };
    for (const Case& c :
         {Case{"container's own window", 0, true, {1, 0, 0}, true}, Case{"its parent", 1, true, {1, 1, 0}, true},
          Case{"the top", 2, true, {1, 1, 1}, true}, Case{"nobody", -1, true, {1, 1, 1}, false},
          Case{"an answer without a site", 1, false, {1, 1, 0}, false}}) {
        for (int i = 0; i < 3; ++i) {
            answerers[i]->asked = 0;
            answerers[i]->answer = [&, i](WPARAM wParam, SiteRequest* request) -> LRESULT {
                if (i != c.answering) return 0;
                EXPECT_EQ(wParam, 1u);
                EXPECT_EQ(request->container, container.Get());
                EXPECT_FALSE(request->site);
                if (c.giveSite) request->site.Reset(new CCustomControlSite(request->container));
                return 1;
            };
        }
        ComPtr<CControlSite> site = manager.CreateSite(container.Get());
        ASSERT_TRUE(site) << c.name;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(answerers[i]->asked, c.asked[i]) << c.name << " window " << i;
        EXPECT_EQ(HasHandler(static_cast<IOleClientSite*>(site.Get())), c.handler) << c.name;
    }
    DestroyWindow(top);
}

// Placed on the new-version dialog the browser gets the handler; on any
// other dialog it gets the framework's site.
TEST_F(BrowserHostTest, OnlyTheNewVersionDialogsBrowserGetsTheHandler) {
    ASSERT_TRUE(WritePage(page, "<html><body>notes</body></html>"));
    CDlgVerInfo version(kNoSession);
    ASSERT_TRUE(version.Create(nullptr));
    CControlSite* versionSite = SiteOf(version.GetSafeHwnd(), CDlgVerInfo::kBrowserId);
    ASSERT_TRUE(versionSite);
    EXPECT_TRUE(versionSite->IsInPlaceActive());
    EXPECT_TRUE(HasHandler(static_cast<IOleClientSite*>(versionSite)));
    EXPECT_EQ(version.browser.GetSafeHwnd(), GetDlgItem(version.GetSafeHwnd(), CDlgVerInfo::kBrowserId));

    CDialog other(IDD_OTHER_BROWSER_DIALOG);
    ASSERT_TRUE(other.Create(nullptr));
    CControlSite* otherSite = SiteOf(other.GetSafeHwnd(), IDC_OTHER_BROWSER);
    ASSERT_TRUE(otherSite);
    EXPECT_TRUE(otherSite->IsInPlaceActive());
    EXPECT_FALSE(HasHandler(static_cast<IOleClientSite*>(otherSite)));

    // A dialog owned by the new-version dialog has it on its chain, and the
    // owner answers for it too.
    other.DestroyWindow();
    CDialog owned(IDD_OTHER_BROWSER_DIALOG, version.GetSafeHwnd());
    ASSERT_TRUE(owned.Create(version.GetSafeHwnd()));
    EXPECT_TRUE(HasHandler(static_cast<IOleClientSite*>(SiteOf(owned.GetSafeHwnd(), IDC_OTHER_BROWSER))));
}

// What the handler tells the browser: the host has shown the context menu
// and the user interface (so the browser shows neither), the browser handles
// its keys itself, it gets nothing to use in place of its own (no external
// object for pages, no drop target, no other address), and the host wants no
// 3-D border. The handler is the site: one identity, one count.
TEST_F(BrowserHostTest, WhatTheHandlerTellsTheBrowser) {
    CDlgVerInfo dialog(kNoSession);
    ASSERT_TRUE(dialog.Create(nullptr));
    CControlSite* site = SiteOf(dialog.GetSafeHwnd(), CDlgVerInfo::kBrowserId);
    ASSERT_TRUE(site);
    ComPtr<IDocHostUIHandler> handler;
    ASSERT_EQ(site->QueryInterface(IID_IDocHostUIHandler, reinterpret_cast<void**>(handler.Out())), S_OK);

    ComPtr<IUnknown> fromHandler, fromSite;
    ASSERT_EQ(handler->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(fromHandler.Out())), S_OK);
    ASSERT_EQ(site->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(fromSite.Out())), S_OK);
    EXPECT_EQ(fromHandler.Get(), fromSite.Get());
    const ULONG before = site->AddRef();
    EXPECT_EQ(handler->AddRef(), before + 1);
    EXPECT_EQ(handler->Release(), before);
    site->Release();
    ComPtr<IOleInPlaceSite> inPlace;
    EXPECT_EQ(handler->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(inPlace.Out())), S_OK);

    IDocHostUIHandler* h = handler.Get();
    POINT point{1, 1};
    MSG message{};
    EXPECT_EQ(h->ShowContextMenu(CONTEXT_MENU_DEFAULT, &point, nullptr, nullptr), S_OK) << "no context menu";
    EXPECT_EQ(h->ShowUI(DOCHOSTUITYPE_BROWSE, nullptr, nullptr, nullptr, nullptr), S_OK) << "no menus or toolbars";
    EXPECT_EQ(h->TranslateAccelerator(&message, nullptr, 0), S_FALSE) << "the browser's own keys";

    IDispatch* external = reinterpret_cast<IDispatch*>(1);
    IDropTarget* dropTarget = reinterpret_cast<IDropTarget*>(1);
    IDataObject* filtered = reinterpret_cast<IDataObject*>(1);
    LPOLESTR key = reinterpret_cast<LPOLESTR>(1);
    LPWSTR translated = reinterpret_cast<LPWSTR>(1);
    wchar_t url[] = L"file://C:\\page.htm";
    struct Replacement {
        const char* name;
        HRESULT result;
        const void* given;
    };
    for (const Replacement& r : {Replacement{"external object", h->GetExternal(&external), external},
                                 Replacement{"drop target", h->GetDropTarget(nullptr, &dropTarget), dropTarget},
                                 Replacement{"translated address", h->TranslateUrl(0, url, &translated), translated},
                                 Replacement{"filtered data object", h->FilterDataObject(nullptr, &filtered), filtered},
                                 Replacement{"option key", h->GetOptionKeyPath(&key, 0), key}}) {
        EXPECT_TRUE(FAILED(r.result)) << r.name;
        EXPECT_EQ(r.given, nullptr) << r.name;
    }

    // Only the flags and the double-click action are set.
    DOCHOSTUIINFO info{};
    info.cbSize = sizeof info;
    info.dwFlags = 0xFFFFFFFF;
    info.dwDoubleClick = 0xFFFFFFFF;
    info.pchHostCss = reinterpret_cast<OLECHAR*>(2);
    info.pchHostNS = reinterpret_cast<OLECHAR*>(3);
    EXPECT_EQ(h->GetHostInfo(&info), S_OK);
    EXPECT_EQ(info.dwFlags, static_cast<DWORD>(DOCHOSTUIFLAG_NO3DBORDER));
    EXPECT_EQ(info.dwDoubleClick, static_cast<DWORD>(DOCHOSTUIDBLCLK_DEFAULT));
    EXPECT_EQ(info.pchHostCss, reinterpret_cast<OLECHAR*>(2));
    EXPECT_EQ(info.pchHostNS, reinterpret_cast<OLECHAR*>(3));
    EXPECT_EQ(h->GetHostInfo(nullptr), E_POINTER);
}

// The download control the site answers: images only; no scripts, Java,
// ActiveX controls, behaviours, frames or redirects, nor sounds or videos.
// Asked as the HTML engine asks it: through the dispatch interface of the
// client site that the browser itself holds.
TEST_F(BrowserHostTest, DownloadControlOfTheNotesPage) {
    CDlgVerInfo dialog(kNoSession);
    ASSERT_TRUE(dialog.Create(nullptr));
    CControlSite* site = SiteOf(dialog.GetSafeHwnd(), CDlgVerInfo::kBrowserId);
    ASSERT_TRUE(site);
    ComPtr<IOleObject> browser;
    ASSERT_EQ(site->QueryControl(IID_IOleObject, reinterpret_cast<void**>(browser.Out())), S_OK);
    ComPtr<IOleClientSite> clientSite;
    ASSERT_EQ(browser->GetClientSite(clientSite.Out()), S_OK);
    ASSERT_TRUE(clientSite);
    ComPtr<IDispatch> ambient;
    ASSERT_EQ(clientSite->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(ambient.Out())), S_OK);
    // The same object as the host's site.
    ComPtr<IUnknown> held, host;
    ASSERT_EQ(clientSite->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(held.Out())), S_OK);
    ASSERT_EQ(site->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(host.Out())), S_OK);
    EXPECT_EQ(held.Get(), host.Get());
    DISPPARAMS none{};
    VARIANT value;
    VariantInit(&value);
    ASSERT_EQ(
        ambient->Invoke(DISPID_AMBIENT_DLCONTROL, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr),
        S_OK);
    ASSERT_EQ(value.vt, VT_I4);
    struct Flag {
        const char* name;
        DWORD bit;
        bool set;
    };
    for (const Flag& f :
         {Flag{"images", DLCTL_DLIMAGES, true}, Flag{"no scripts", DLCTL_NO_SCRIPTS, true},
          Flag{"no Java", DLCTL_NO_JAVA, true}, Flag{"no ActiveX run", DLCTL_NO_RUNACTIVEXCTLS, true},
          Flag{"no ActiveX download", DLCTL_NO_DLACTIVEXCTLS, true}, Flag{"no behaviours", DLCTL_NO_BEHAVIORS, true},
          Flag{"no frame download", DLCTL_NO_FRAMEDOWNLOAD, true}, Flag{"no client pull", DLCTL_NO_CLIENTPULL, true},
          Flag{"videos", DLCTL_VIDEOS, false}, Flag{"background sounds", DLCTL_BGSOUNDS, false},
          Flag{"download only", DLCTL_DOWNLOADONLY, false}, Flag{"offline", DLCTL_OFFLINE, false}})
        EXPECT_EQ((static_cast<DWORD>(value.lVal) & f.bit) != 0, f.set) << f.name;
    // The framework's ambient properties stay.
    VariantClear(&value);
    ASSERT_EQ(
        ambient->Invoke(DISPID_AMBIENT_USERMODE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr),
        S_OK);
    EXPECT_EQ(value.vt, VT_BOOL);
    EXPECT_EQ(value.boolVal, VARIANT_TRUE);
}

// What the browser asks of the host's site while it is made and navigated.
// The browser finds the handler and the site's ambient properties through
// these interfaces; which ambient properties it reads is printed.
TEST_F(BrowserHostTest, WhatTheBrowserAsksOfTheHostsSite) {
    RecordingSite::asked.clear();
    RecordingSite::ambients.clear();
    ASSERT_TRUE(WritePage(page, "<html><body><script>window.external.x()</script>notes</body></html>"));
    {
        RecordingVerInfo dialog;
        dialog.page = page;
        ASSERT_TRUE(dialog.Create(nullptr));
        ASSERT_EQ(LocationOf(SiteOf(dialog.GetSafeHwnd(), CDlgVerInfo::kBrowserId)), L"file://" + page);
        // Time for the browser to ask what it asks while it loads.
        for (int i = 0; i < 20; ++i) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
            Sleep(25);
        }
    }
    std::set<std::wstring> asked;
    for (const IID& iid : RecordingSite::asked) {
        wchar_t text[40] = {};
        StringFromGUID2(iid, text, 40);
        asked.insert(text);
    }
    for (const std::wstring& iid : asked) printf("browser asked its site for %ls\n", iid.c_str());
    std::set<DISPID> ambients(RecordingSite::ambients.begin(), RecordingSite::ambients.end());
    for (DISPID id : ambients) printf("browser read ambient property %ld\n", static_cast<long>(id));
    if (!ambients.count(DISPID_AMBIENT_DLCONTROL))
        printf("the download control was not read: no HTML engine loads the page here\n");
    EXPECT_TRUE(asked.count(L"{BD3F23C0-D43E-11CF-893B-00AA00BDCE1A}")) << "IDocHostUIHandler";
    EXPECT_TRUE(asked.count(L"{00020400-0000-0000-C000-000000000046}")) << "IDispatch";
}

// With the page there the browser is shown and navigated to its full path;
// without it (or with a folder in its place) the browser is hidden.
TEST_F(BrowserHostTest, PageNavigatedOrBrowserHidden) {
    struct Case {
        const char* name;
        bool file, folder;
        bool visible;
    };
    for (const Case& c : {Case{"page", true, false, true}, Case{"no page", false, false, false},
                          Case{"a folder by the page's name", false, true, false}}) {
        RemovePage(page);
        if (c.file) {
            ASSERT_TRUE(WritePage(page, "<html><body>notes</body></html>"));
        }
        if (c.folder) {
            ASSERT_TRUE(CreateDirectoryW(page.c_str(), nullptr));
        }
        CDlgVerInfo dialog(kNoSession);
        ASSERT_TRUE(dialog.Create(nullptr)) << c.name;
        HWND browser = GetDlgItem(dialog.GetSafeHwnd(), CDlgVerInfo::kBrowserId);
        ASSERT_TRUE(browser);
        EXPECT_EQ((GetWindowLongW(browser, GWL_STYLE) & WS_VISIBLE) != 0, c.visible) << c.name;
        EXPECT_EQ(LocationOf(CControlSite::FromHostWindow(browser)), c.visible ? L"file://" + page : L"") << c.name;
        // The other controls are there either way.
        EXPECT_TRUE(GetWindowLongW(GetDlgItem(dialog.GetSafeHwnd(), CDlgVerInfo::kUpdateId), GWL_STYLE) & WS_VISIBLE);
    }
}

// Navigate through the browser's automation, and without a browser.
TEST_F(BrowserHostTest, ExplorerNavigate) {
    CDialog dialog(IDD_OTHER_BROWSER_DIALOG);
    ASSERT_TRUE(dialog.Create(nullptr));
    CExplorer1 explorer;
    ASSERT_TRUE(explorer.SubclassDlgItem(IDC_OTHER_BROWSER, dialog.GetSafeHwnd()));
    ASSERT_TRUE(WritePage(page, "<html><body>notes</body></html>"));
    EXPECT_EQ(explorer.Navigate(page), S_OK);
    EXPECT_EQ(LocationOf(SiteOf(dialog.GetSafeHwnd(), IDC_OTHER_BROWSER)), L"file://" + page);

    HWND plain = MakeWindow(nullptr);
    CExplorer1 notABrowser;
    ASSERT_TRUE(notABrowser.Attach(plain));
    EXPECT_EQ(notABrowser.Navigate(page), E_FAIL);
    CExplorer1 unbound;
    EXPECT_EQ(unbound.Navigate(page), E_FAIL);
    notABrowser.Detach();
    DestroyWindow(plain);
}

// The new-version frame at 96 DPI with the page: the browser lies on the
// inset box of the skin, and nothing of it spills over the box's edge.
TEST_F(BrowserHostTest, BrowserOnTheInsetBoxOfTheNewVersionFrame) {
    ASSERT_TRUE(controlstest::ArialAvailable()) << controlstest::kNoArial;
    ASSERT_TRUE(WritePage(page, "<html><body>notes</body></html>"));
    FrameProbe<CVRUpdateDlgVerInfo> frame(kNoSession);
    frame.realInner = true;
    RECT frameRect{}, browserRect{};
    bool browserVisible = false;
    Capture shot;
    const INT_PTR result = RunFrame(frame, [&](Driver& d) {
        HWND window = d.WaitForFrame();
        if (!window) return;
        d.Settle(800);
        HWND inner = d.Ask<HWND>([&] { return frame.InnerWindow(); });
        HWND browser = GetDlgItem(inner, CDlgVerInfo::kBrowserId);
        frameRect = WindowRect(window);
        browserRect = WindowRect(browser);
        browserVisible = IsWindowVisible(browser) != FALSE;
        shot = CaptureFrame(window, inner);
        PostMessageW(window, UM_FRAME_OK, 0, 0);
    });
    EXPECT_EQ(result, IDOK);
    ASSERT_TRUE(browserVisible);
    ASSERT_GT(shot.width, 0);
    CreateDirectoryW(ScreenshotFolder().c_str(), nullptr);
    SavePng(shot, ScreenshotFolder() + L"\\browser-version.png");
    RECT inFrame = browserRect;
    OffsetRect(&inFrame, -frameRect.left, -frameRect.top);
    printf("browser at (%ld,%ld)-(%ld,%ld) of the frame\n", inFrame.left, inFrame.top, inFrame.right, inFrame.bottom);

    // The inset box of skin 130: a two-pixel edge around (121,116)-(476,230).
    const RECT box{121, 116, 476, 230};
    Capture skin = DecodePngResource(130);
    ASSERT_GT(skin.width, box.right);
    for (POINT edge :
         {POINT{box.left + 1, 200}, POINT{box.right - 2, 200}, POINT{300, box.top + 1}, POINT{300, box.bottom - 2}})
        EXPECT_EQ(skin.At(edge.x, edge.y) & 0xFFFFFF, 0xD8DCE2u) << edge.x << "," << edge.y;

    // The browser lies inside the box's edge, right of the logo and above
    // the buttons.
    EXPECT_GE(inFrame.left, box.left + 2);
    EXPECT_GE(inFrame.top, box.top + 2);
    EXPECT_LE(inFrame.right, box.right - 2);
    EXPECT_LE(inFrame.bottom, box.bottom - 2);
    // On the screen the browser's blank page is exactly its rectangle.
    auto at = [&](LONG x, LONG y) { return shot.At(x, y) & 0xFFFFFF; };
    EXPECT_EQ(at(inFrame.left, inFrame.top), 0xFFFFFFu);
    EXPECT_EQ(at(inFrame.right - 1, inFrame.bottom - 1), 0xFFFFFFu);
    EXPECT_NE(at(inFrame.left - 1, (inFrame.top + inFrame.bottom) / 2), 0xFFFFFFu);
    EXPECT_NE(at((inFrame.left + inFrame.right) / 2, inFrame.bottom), 0xFFFFFFu);
    EXPECT_NE(at(inFrame.right, (inFrame.top + inFrame.bottom) / 2), 0xFFFFFFu);
}

// A browser made at run time gets its site the same way: the host's on the
// new-version dialog, the framework's on any other.
TEST_F(BrowserHostTest, ExplorerCreatedAtRunTime) {
    ASSERT_TRUE(WritePage(page, "<html><body>notes</body></html>"));
    CDlgVerInfo version(kNoSession);
    CDialog plain(IDD_PLAIN_DIALOG);
    CExplorer1 early;
    EXPECT_FALSE(early.Create(plain, RECT{0, 0, 10, 10}, IDC_MADE_BROWSER)) << "no dialog window yet";
    ASSERT_TRUE(version.Create(nullptr));
    ASSERT_TRUE(plain.Create(nullptr));
    struct Case {
        const char* name;
        CDialog& dialog;
        bool handler;
    };
    for (const Case& c : {Case{"new-version dialog", version, true}, Case{"plain dialog", plain, false}}) {
        CExplorer1 explorer;
        const RECT rect{10, 20, 210, 120};
        ASSERT_TRUE(explorer.Create(c.dialog, rect, IDC_MADE_BROWSER)) << c.name;
        EXPECT_FALSE(explorer.Create(c.dialog, rect, IDC_MADE_BROWSER)) << c.name << ": one browser per object";
        HWND host = GetDlgItem(c.dialog.GetSafeHwnd(), IDC_MADE_BROWSER);
        EXPECT_EQ(explorer.GetSafeHwnd(), host) << c.name;
        RECT placed{};
        GetWindowRect(host, &placed);
        MapWindowPoints(nullptr, c.dialog.GetSafeHwnd(), reinterpret_cast<POINT*>(&placed), 2);
        EXPECT_TRUE(EqualRect(&placed, &rect)) << c.name;
        EXPECT_TRUE(GetWindowLongW(host, GWL_STYLE) & WS_CHILD) << c.name;
        CControlSite* site = CControlSite::FromHostWindow(host);
        ASSERT_TRUE(site) << c.name;
        EXPECT_TRUE(site->IsInPlaceActive()) << c.name;
        EXPECT_EQ(HasHandler(static_cast<IOleClientSite*>(site)), c.handler) << c.name;
        EXPECT_EQ(explorer.Navigate(page), S_OK) << c.name;
        EXPECT_EQ(LocationOf(site), L"file://" + page) << c.name;
        HWND control = GetWindow(host, GW_CHILD);
        EXPECT_TRUE(control) << c.name;
        DestroyWindow(host);
        EXPECT_FALSE(IsWindow(control)) << c.name;
    }
}
