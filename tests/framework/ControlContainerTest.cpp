/*
 * Tests how dialogs host ActiveX controls named in their templates: reading the template, making a
 * site for each control, placing and activating it, and taking it down with the dialog. The
 * fixture installs a RecordingManager before each test; the framework asks it for sites, and it
 * answers with RecordingSites that log what the control asks for and count how many are alive.
 * Logs and counter are static, because the framework creates the sites and the tests read the
 * records without owning them, even after the sites are gone. OLE is started once for the suite,
 * before the first dialog. After each test the manager is removed and the live count must be back
 * at zero.
 */
#include <exdisp.h>
#include <mshtmdid.h>
#include <mshtmhst.h>
#include <olectl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "CControlContainer.h"
#include "CControlContainerManager.h"
#include "CControlSite.h"
#include "CDialog.h"
#include "ComBstr.h"
#include "FrameworkTestResources.h"
#include "OleApartment.h"
#include "OleDialogTemplate.h"
#include "WinHandle.h"

namespace {
const CLSID kWebBrowser = {0x8856F961, 0x340A, 0x11D0, {0xA9, 0x6B, 0x00, 0xC0, 0x4F, 0xD7, 0x05, 0xA2}};
// A class id that no server is registered for (the template's unregistered item).
const CLSID kNoSuchControl = {0x5E1A0C3D, 0x2B4F, 0x4C6E, {0x9A, 0x71, 0x0D, 0x3C, 0x55, 0xB2, 0x90, 0x17}};

// A view of memory that belongs to the loaded module, so it is not freed here. Null data means the
// resource was not found.
struct Resource {
    const void* data = nullptr;
    size_t size = 0;
};

Resource LoadTemplate(WORD id) {
    HMODULE self = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(self, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(5));
    if (!found) return {};
    return {LockResource(LoadResource(self, found)), SizeofResource(self, found)};
}

RECT WindowRectIn(HWND window, HWND parent) {
    RECT r{};
    GetWindowRect(window, &r);
    // Converts from screen to parent coordinates; the RECT is passed as its two corner points,
    // hence the count of 2.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

RECT DialogUnits(HWND dialog, int x, int y, int cx, int cy) {
    // MapDialogRect works on edges, not sizes, so the far corner is computed first: 10, 25, 120,
    // 60 becomes {10, 25, 130, 85} in dialog units and is then scaled by the dialog's font.
    RECT r{x, y, x + cx, y + cy};
    MapDialogRect(dialog, &r);
    return r;
}

bool SameRect(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }

// A site that keeps what its control asked of it and counts the sites alive.
class RecordingSite : public CControlSite {
public:
    explicit RecordingSite(CControlContainer* container) : CControlSite(container) { ++alive; }

    // Not reset between tests: it must return to zero by itself, so a site left alive by one test
    // also upsets the counts of later ones.
    static inline int alive = 0;
    static inline std::vector<IID> asked;
    static inline std::vector<DISPID> ambients;

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        // Logged before the base class answers, so interfaces that are refused appear in the list
        // too.
        asked.push_back(iid);
        return CControlSite::QueryInterface(iid, object);
    }

protected:
    // Being protected, it keeps code outside the class from deleting a site directly or placing
    // one on the stack.
    ~RecordingSite() override { --alive; }
    bool GetAmbientProperty(DISPID id, VARIANT& value) override {
        ambients.push_back(id);
        return CControlSite::GetAmbientProperty(id, value);
    }
};

// Records every request and answers with a recording site, or with none.
class RecordingManager : public CControlContainerManager {
public:
    // Holds plain pointers that do not keep a container alive; they may be followed only while the
    // dialog exists, though the number of entries stays valid afterwards.
    static inline std::vector<CControlContainer*> containers;
    static inline bool giveNone = false;

    ComPtr<CControlSite> CreateSite(CControlContainer* container) override {
        // The request is counted even when no site is given, which lets a test tell "asked and
        // refused" from "never asked".
        containers.push_back(container);
        if (giveNone || !container) return {};
        return ComPtr<CControlSite>(new RecordingSite(container));
    }
};

class ControlContainerTest : public ::testing::Test {
protected:
    // As the program has it from its start-up to its end.
    static void SetUpTestSuite() {
        ole.emplace();
        ASSERT_TRUE(SUCCEEDED(ole->Result()));
    }
    static void TearDownTestSuite() { ole.reset(); }
    // Held in an optional so that it starts and ends with the suite instead of living until static
    // objects are destroyed.
    static inline std::optional<OleApartment> ole;

    void SetUp() override {
        RecordingSite::asked.clear();
        RecordingSite::ambients.clear();
        RecordingManager::containers.clear();
        RecordingManager::giveNone = false;
        // The manager is handed over for good; tests reach its records through the static members.
        CControlContainerManager::Install(std::make_unique<RecordingManager>());
    }
    void TearDown() override {
        CControlContainerManager::Install(nullptr);
        // Dialogs are local to the test bodies, so they are already gone when this runs.
        EXPECT_EQ(RecordingSite::alive, 0) << "a site outlived its dialog";
    }
};

// Whether the dialog's controls were there when it was initialised.
class InitProbe : public CDialog {
public:
    using CDialog::CDialog;
    bool controlReadyAtInit = false;

protected:
    BOOL OnInitDialog() override {
        // Runs inside Create(), so the result can be read once that returns. A host without a site
        // gives null, hence the check before the site is used.
        CControlSite* site = CControlSite::FromHostWindow(GetDlgItem(m_hWnd, IDC_BROWSER));
        controlReadyAtInit = site && site->IsInPlaceActive();
        return TRUE;
    }
};

std::wstring IidText(const IID& iid) {
    // The text form is 38 characters with its braces, 39 with the terminator, so 40 is enough.
    wchar_t text[40] = {};
    StringFromGUID2(iid, text, 40);
    return text;
}

INT_PTR CALLBACK RefusingDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
}  // namespace

// The resource compiler writes the class id as the item's class name, and the
// dialog manager refuses a dialog over a class it does not know.
TEST_F(ControlContainerTest, DialogManagerRefusesAClassIdItem) {
    Resource raw = LoadTemplate(IDD_TEST_ACTIVEX);
    ASSERT_TRUE(raw.data);
    // The raw template goes straight to the dialog manager, bypassing CDialog, to show that the
    // refusal CDialog has to work around is real.
    EXPECT_EQ(CreateDialogIndirectParamW(GetModuleHandleW(nullptr), static_cast<const DLGTEMPLATE*>(raw.data), nullptr,
                                         RefusingDialogProc, 0),
              nullptr);
    // A class in braces that names no class id stays the dialog manager's
    // to refuse.
    CDialog notAClassId(IDD_TEST_NOT_A_CLSID);
    EXPECT_FALSE(notAClassId.Create(nullptr));
    EXPECT_TRUE(RecordingManager::containers.empty());
}

TEST_F(ControlContainerTest, TemplateItemsThatNameAControl) {
    // The two lists run in parallel: indices holds an item's zero-based position in the template,
    // ids its control id. For the first template, control 0 is item 1 with id IDC_BROWSER and
    // control 1 is item 3. Empty lists mean the template must read successfully yet yield no
    // controls.
    struct Case {
        WORD templateId;
        std::vector<size_t> indices;
        std::vector<int> ids;
    };
    for (const Case& c : {Case{IDD_TEST_ACTIVEX, {1, 3}, {IDC_BROWSER, IDC_SECOND_BROWSER}},
                          Case{IDD_TEST_ACTIVEX_STANDARD, {1}, {IDC_BROWSER}}, Case{IDD_TEST_DIALOG, {}, {}},
                          Case{IDD_TEST_NOT_A_CLSID, {}, {}}}) {
        Resource raw = LoadTemplate(c.templateId);
        ASSERT_TRUE(raw.data) << c.templateId;
        // Hides the fixture's apartment of the same name; here it is the parsed template.
        OleDialogTemplate ole;
        ASSERT_TRUE(ole.Read(raw.data, raw.size, L"HostClass")) << c.templateId;
        // Has to stop the test on a mismatch, since the loop below indexes Controls() by the
        // expected count.
        ASSERT_EQ(ole.Controls().size(), c.indices.size()) << c.templateId;
        for (size_t i = 0; i < c.indices.size(); ++i) {
            EXPECT_EQ(ole.Controls()[i].index, c.indices[i]) << c.templateId;
            EXPECT_EQ(ole.Controls()[i].id, c.ids[i]) << c.templateId;
            EXPECT_TRUE(IsEqualCLSID(ole.Controls()[i].clsid, kWebBrowser)) << c.templateId;
        }
    }
}

// Every template cut short anywhere before its last item's end is refused.
TEST_F(ControlContainerTest, TemplateCutShort) {
    for (WORD id : {IDD_TEST_ACTIVEX, IDD_TEST_ACTIVEX_STANDARD}) {
        Resource raw = LoadTemplate(id);
        ASSERT_GT(raw.size, 8u);
        std::vector<uint8_t> bytes(static_cast<const uint8_t*>(raw.data),
                                   static_cast<const uint8_t*>(raw.data) + raw.size);
        // Written as an addition because size_t would wrap on subtraction. For a size of 100, cut
        // runs from 0 to 97; cuts that lose only the last one or two bytes are not tried.
        for (size_t cut = 0; cut + 2 < raw.size; ++cut) {
            OleDialogTemplate ole;
            EXPECT_FALSE(ole.Read(bytes.data(), cut, L"HostClass")) << id << " cut at " << cut;
            // A refused read must not leave behind controls found before the cut, such as the
            // first browser when the data ends in a later item.
            EXPECT_TRUE(ole.Controls().empty());
        }
        OleDialogTemplate none;
        EXPECT_FALSE(none.Read(nullptr, raw.size, L"HostClass"));
    }
}

// The control sits in its item's place: same id, rectangle and order, in
// place active, the browser's window filling the host and following its size.
TEST_F(ControlContainerTest, ControlsInTheirItems) {
    for (WORD id : {IDD_TEST_ACTIVEX, IDD_TEST_ACTIVEX_STANDARD}) {
        SCOPED_TRACE(id);
        // SetUp clears the list only once per test; without this the second template would see 2 +
        // 1 = 3 requests instead of 1.
        RecordingManager::containers.clear();
        InitProbe dialog(id);
        ASSERT_TRUE(dialog.Create(nullptr));
        HWND window = dialog.GetSafeHwnd();
        EXPECT_TRUE(dialog.controlReadyAtInit);

        const size_t count = id == IDD_TEST_ACTIVEX ? 2 : 1;
        ASSERT_EQ(RecordingManager::containers.size(), count);
        for (CControlContainer* container : RecordingManager::containers) {
            // Controls of one dialog share one container, so each request must name the same one.
            EXPECT_EQ(container, dialog.GetControlContainer());
            EXPECT_EQ(container->GetDialogWindow(), window);
        }
        HWND host = GetDlgItem(window, IDC_BROWSER);
        ASSERT_TRUE(host);
        CControlSite* site = CControlSite::FromHostWindow(host);
        ASSERT_TRUE(site);
        EXPECT_TRUE(site->IsInPlaceActive());
        EXPECT_EQ(site->GetHostWindow(), host);
        // Sibling order is also the dialog's tab order, so the host must stand exactly between the
        // items before and after it in the template.
        EXPECT_EQ(GetWindow(GetDlgItem(window, IDC_PRESS), GW_HWNDNEXT), host);
        EXPECT_EQ(GetWindow(host, GW_HWNDNEXT), GetDlgItem(window, IDC_AFTER_BROWSER));
        EXPECT_TRUE(SameRect(WindowRectIn(host, window), DialogUnits(window, 10, 25, 120, 60)));

        ComPtr<IWebBrowser2> browser;
        ASSERT_EQ(site->QueryControl(IID_IWebBrowser2, reinterpret_cast<void**>(browser.Out())), S_OK);
        HWND control = GetWindow(host, GW_CHILD);
        ASSERT_TRUE(control);
        RECT hostArea{};
        GetClientRect(host, &hostArea);
        EXPECT_TRUE(SameRect(WindowRectIn(control, host), hostArea));

        // Laid out anew (as the fixed-DPI layout does): the control follows.
        MoveWindow(host, 3, 4, 150, 90, TRUE);
        // The size change is delivered before MoveWindow returns. The rectangle is relative to the
        // host, so its new position 3, 4 drops out and only 150 by 90 remains.
        EXPECT_TRUE(SameRect(WindowRectIn(control, host), RECT{0, 0, 150, 90}));

        if (count == 2) {
            CControlSite* second = CControlSite::FromHostWindow(GetDlgItem(window, IDC_SECOND_BROWSER));
            ASSERT_TRUE(second);
            EXPECT_NE(second, site);
            EXPECT_TRUE(second->IsInPlaceActive());
        }
        EXPECT_EQ(RecordingSite::alive, static_cast<int>(count));
        dialog.DestroyWindow();
        EXPECT_FALSE(IsWindow(control));
        // The test still holds its browser reference here, so this also shows that a reference to
        // the control does not keep its site alive.
        EXPECT_EQ(RecordingSite::alive, 0);
    }
}

// Shown and hidden with its dialog; its window goes with the dialog's.
TEST_F(ControlContainerTest, ShownHiddenAndDestroyedWithTheDialog) {
    CDialog dialog(IDD_TEST_ACTIVEX);
    ASSERT_TRUE(dialog.Create(nullptr));
    HWND window = dialog.GetSafeHwnd();
    HWND control = GetWindow(GetDlgItem(window, IDC_BROWSER), GW_CHILD);
    ASSERT_TRUE(control);
    // IsWindowVisible also looks at the parent windows, so a control in a hidden dialog counts as
    // hidden whatever its own style says.
    EXPECT_FALSE(IsWindowVisible(control));
    ShowWindow(window, SW_SHOWNOACTIVATE);
    EXPECT_TRUE(IsWindowVisible(control));
    ShowWindow(window, SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(control));
    ShowWindow(window, SW_SHOWNOACTIVATE);
    EXPECT_TRUE(IsWindowVisible(control));
    // The dialog may also hide the control alone.
    ShowWindow(GetDlgItem(window, IDC_BROWSER), SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(control));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(window, IDC_PRESS)));
    EXPECT_EQ(RecordingSite::alive, 2);
    // Destroys the window by its handle instead of through the CDialog object, so the sites must
    // be released by the window's destruction itself.
    DestroyWindow(window);
    EXPECT_FALSE(IsWindow(control));
    EXPECT_EQ(RecordingSite::alive, 0);
}

// A manager that gives no site leaves the item's host empty; the dialog and
// its other items are there all the same.
TEST_F(ControlContainerTest, NoSiteLeavesTheHostEmpty) {
    RecordingManager::giveNone = true;
    CDialog dialog(IDD_TEST_ACTIVEX);
    ASSERT_TRUE(dialog.Create(nullptr));
    HWND host = GetDlgItem(dialog.GetSafeHwnd(), IDC_BROWSER);
    ASSERT_TRUE(host);
    EXPECT_EQ(CControlSite::FromHostWindow(host), nullptr);
    EXPECT_EQ(GetWindow(host, GW_CHILD), nullptr);
    EXPECT_TRUE(GetDlgItem(dialog.GetSafeHwnd(), IDC_AFTER_BROWSER));
    // Both items were asked for: a refusal for the first does not stop the second.
    EXPECT_EQ(RecordingManager::containers.size(), 2u);
}

// A control that cannot be made leaves no site behind, neither in the
// container nor on its host, from the template or at run time; the other
// controls and items are there all the same.
TEST_F(ControlContainerTest, ControlThatCannotBeMadeLeavesNoSite) {
    CDialog dialog(IDD_TEST_UNREGISTERED_CONTROL);
    ASSERT_TRUE(dialog.Create(nullptr));
    HWND window = dialog.GetSafeHwnd();
    CControlContainer* container = dialog.GetControlContainer();
    ASSERT_TRUE(container);
    EXPECT_EQ(RecordingManager::containers.size(), 2u) << "a site was asked for each";
    // Two sites were requested but only the browser's stays; the check stops the test before
    // Sites()[0] is read if none did.
    ASSERT_EQ(container->Sites().size(), 1u);
    EXPECT_EQ(container->Sites()[0].Get(), CControlSite::FromHostWindow(GetDlgItem(window, IDC_BROWSER)));
    EXPECT_EQ(RecordingSite::alive, 1) << "the failed control's site went at once";
    // For a template item the host window stays, without a site or child, so the dialog keeps its
    // item; a failed run-time creation below must remove its host as well.
    HWND empty = GetDlgItem(window, IDC_UNREGISTERED);
    ASSERT_TRUE(empty);
    EXPECT_EQ(CControlSite::FromHostWindow(empty), nullptr);
    EXPECT_EQ(GetWindow(empty, GW_CHILD), nullptr);
    EXPECT_TRUE(GetDlgItem(window, IDC_AFTER_BROWSER));

    EXPECT_EQ(container->CreateControlWindow(kNoSuchControl, RECT{0, 0, 40, 40}, IDC_SECOND_BROWSER, WS_VISIBLE),
              nullptr);
    EXPECT_EQ(GetDlgItem(window, IDC_SECOND_BROWSER), nullptr) << "no host window left either";
    EXPECT_EQ(container->Sites().size(), 1u);
    EXPECT_EQ(RecordingSite::alive, 1);
    // Reuses the id of the failed attempt, which shows that the failure does not block a later
    // creation. The new site is appended, so it is found at index 1.
    HWND made = container->CreateControlWindow(kWebBrowser, RECT{0, 0, 40, 40}, IDC_SECOND_BROWSER, WS_VISIBLE);
    ASSERT_TRUE(made);
    EXPECT_EQ(container->Sites().size(), 2u);
    EXPECT_EQ(container->Sites()[1].Get(), CControlSite::FromHostWindow(made));
    dialog.DestroyWindow();
    EXPECT_EQ(RecordingSite::alive, 0);
}

// The framework's own site: the platform's site interfaces, one identity, no
// document-host handler; ambient properties read only.
TEST_F(ControlContainerTest, DefaultSite) {
    // Replaces the recording manager from SetUp, so the dialog gets the framework's own sites and
    // the recording lists play no part.
    CControlContainerManager::Install(nullptr);
    CDialog dialog(IDD_TEST_ACTIVEX_STANDARD);
    ASSERT_TRUE(dialog.Create(nullptr));
    CControlSite* site = CControlSite::FromHostWindow(GetDlgItem(dialog.GetSafeHwnd(), IDC_BROWSER));
    ASSERT_TRUE(site);
    // COM requires that asking any interface of an object for IUnknown gives the same pointer.
    // Each interface found below is asked for it again and compared with this one.
    ComPtr<IUnknown> identity;
    ASSERT_EQ(site->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(identity.Out())), S_OK);
    for (const IID* iid :
         {&IID_IOleClientSite, &IID_IOleWindow, &IID_IOleInPlaceSite, &IID_IOleControlSite, &IID_IDispatch}) {
        ComPtr<IUnknown> found;
        ASSERT_EQ(site->QueryInterface(*iid, reinterpret_cast<void**>(found.Out())), S_OK) << IidText(*iid).c_str();
        ComPtr<IUnknown> back;
        ASSERT_EQ(found->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(back.Out())), S_OK);
        EXPECT_EQ(back.Get(), identity.Get());
    }
    ComPtr<IUnknown> handler;
    EXPECT_EQ(site->QueryInterface(IID_IDocHostUIHandler, reinterpret_cast<void**>(handler.Out())), E_NOINTERFACE);
    EXPECT_FALSE(handler);

    ComPtr<IDispatch> ambient;
    ASSERT_EQ(site->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(ambient.Out())), S_OK);
    DISPPARAMS none{};
    // One property request and its expected outcome; value is compared only in the VT_BOOL rows.
    // VARIANT_TRUE is -1, so a site answering with 1 would fail.
    struct Case {
        DISPID id;
        HRESULT hr;
        VARTYPE vt;
        LONG value;
    };
    for (const Case& c : {Case{DISPID_AMBIENT_USERMODE, S_OK, VT_BOOL, VARIANT_TRUE},
                          Case{DISPID_AMBIENT_UIDEAD, S_OK, VT_BOOL, VARIANT_FALSE},
                          Case{DISPID_AMBIENT_SHOWHATCHING, S_OK, VT_BOOL, VARIANT_FALSE},
                          Case{DISPID_AMBIENT_DLCONTROL, DISP_E_MEMBERNOTFOUND, VT_EMPTY, 0},
                          Case{DISPID_AMBIENT_USERAGENT, DISP_E_MEMBERNOTFOUND, VT_EMPTY, 0}}) {
        VARIANT value;
        // Starts the value as VT_EMPTY, which is what the rows for unknown properties expect to
        // find after the call fails.
        VariantInit(&value);
        EXPECT_EQ(ambient->Invoke(c.id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr), c.hr)
            << c.id;
        EXPECT_EQ(value.vt, c.vt) << c.id;
        if (c.vt == VT_BOOL) {
            EXPECT_EQ(value.boolVal, c.value) << c.id;
        }
        VariantClear(&value);
    }
    VARIANT value;
    VariantInit(&value);
    // USERMODE can be read, as the table shows, so this failure comes from the attempt to write
    // it.
    EXPECT_EQ(
        ambient->Invoke(DISPID_AMBIENT_USERMODE, IID_NULL, 0, DISPATCH_PROPERTYPUT, &none, &value, nullptr, nullptr),
        DISP_E_MEMBERNOTFOUND);
}

// What the browser asks of its site when it is made and activated, for the
// record; the in-place site is what it must find.
TEST_F(ControlContainerTest, WhatTheBrowserAsksOfItsSite) {
    {
        // The inner scope ends the dialog before the report, so requests made while it closes are
        // listed too.
        CDialog dialog(IDD_TEST_ACTIVEX_STANDARD);
        ASSERT_TRUE(dialog.Create(nullptr));
        CControlSite* site = CControlSite::FromHostWindow(GetDlgItem(dialog.GetSafeHwnd(), IDC_BROWSER));
        ASSERT_TRUE(site);
        ComPtr<IWebBrowser2> browser;
        ASSERT_EQ(site->QueryControl(IID_IWebBrowser2, reinterpret_cast<void**>(browser.Out())), S_OK);
        ComBstr url(L"about:blank");
        // S_OK means only that the navigation was accepted; it goes on asynchronously and the test
        // does not wait for the page.
        EXPECT_EQ(browser->Navigate(url.Get(), nullptr, nullptr, nullptr, nullptr), S_OK);
    }
    std::set<std::wstring> asked;
    // The set drops repeats and sorts the interface ids, while the ambient properties below are
    // printed in the order asked, repeats included.
    for (const IID& iid : RecordingSite::asked) asked.insert(IidText(iid));
    for (const std::wstring& iid : asked) printf("site asked for %ls\n", iid.c_str());
    for (DISPID id : RecordingSite::ambients) printf("ambient property asked: %ld\n", static_cast<long>(id));
    // The one interface the test insists on; the remaining requests are printed without being
    // checked.
    EXPECT_TRUE(asked.count(IidText(IID_IOleInPlaceSite)));
}
