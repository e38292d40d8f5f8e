/*
 * Runs a frame window whose shape and look come from a PNG skin, with a second dialog for the
 * working controls laid over it. OnCreate loads the skin and sizes the window to it; OnInitDialog
 * calls the hooks of the derived frame, renders, and then shows the inner dialog. Controls in
 * renderList call back through RequestRender, and Render composes skin, texts and buttons into one
 * picture for UpdateLayeredWindow. The inner dialog is moved and shown separately, following the
 * frame's WM_MOVE and WM_SHOWWINDOW.
 */
#include "CVRUpdateDlgBase.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "CTRSButton.h"
#include "CTRSStatic.h"
#include "DibSurface.h"
#include "DpiSize.h"
#include "FailureLog.h"
#include "ResourceText.h"
#include "UiLanguage.h"

namespace {
constexpr UINT kMoveByCaption = SC_MOVE | HTCAPTION;  // 0xF012
constexpr int kCloseButtonWidth = 40, kCloseButtonHeight = 35;
constexpr WORD kCloseNormal = 133, kCloseHover = 134, kClosePressed = 135;
constexpr Gdiplus::ARGB kTitleColor = 0xF71C1C1C;
constexpr float kTitlePoints = 11.0f;
constexpr UINT kWindowTitle = 149;
constexpr UINT kTitleText = 136;
constexpr WORD kFrameIcon = 128;

}  // namespace

CVRUpdateDlgBase::CVRUpdateDlgBase(UINT templateId, CVRUpdateUtil* session, HWND owner, HINSTANCE module)
    : CDialogExt(templateId, owner, module), session(session) {}

CVRUpdateDlgBase::~CVRUpdateDlgBase() {
    m_picture.reset();
    m_skinPicture.reset();
    skinImage.Reset();
    innerDialog.reset();
    renderList.clear();
    RemoveFixedDpiLayout();
}

// The control is ignored, since the picture is handed over whole.
void CVRUpdateDlgBase::RequestRender(CTRSWnd*) { Render(); }

void CVRUpdateDlgBase::LayoutFrameControls() {}

void CVRUpdateDlgBase::LoadFrameTexts() {}

void CVRUpdateDlgBase::CreateInnerDialog() {}

// Works in screen coordinates. A frame from (200, 100) to (620, 380) with margins 37, 65, 42 and
// 62 gives (237, 165) to (578, 318); a positive extension lowers the bottom edge.
RECT CVRUpdateDlgBase::InnerRect(int bottomExtension) const {
    RECT frame{};
    GetWindowRect(m_hWnd, &frame);
    return RECT{frame.left + innerMarginLeft, frame.top + innerMarginTop, frame.right - innerMarginRight,
                frame.bottom - innerMarginBottom + bottomExtension};
}

void CVRUpdateDlgBase::UseSkin(const SkinPlace& place) {
    place.CopyTo(skinImageId, innerMarginLeft, innerMarginTop, innerMarginRight, innerMarginBottom);
}

void CVRUpdateDlgBase::EmbedInnerDialog(std::unique_ptr<CVRUpdateDlgChildBase> inner, UINT templateId) {
    innerDialog = std::move(inner);
    // The object is kept even when no window is made, so the other methods test its handle as well
    // as the pointer.
    if (!innerDialog || !m_hWnd) return;
    const RECT place = InnerRect(0);
    if (!innerDialog->Create(templateId, m_hWnd)) {
        // The frame goes on without the working controls, as without an inner dialog.
        const DWORD error = GetLastError();
        LogFailure((L"Creating the inner dialog from template " + std::to_wstring(templateId)).c_str(), error);
        return;
    }
    HWND window = innerDialog->GetSafeHwnd();
    MoveWindow(window, place.left, place.top, place.right - place.left, place.bottom - place.top, TRUE);
    innerDialog->LayoutControls();
    innerDialog->LoadTexts();
    // Stays hidden until OnInitDialog has rendered the frame behind it.
    ShowWindow(window, SW_HIDE);
}

void CVRUpdateDlgBase::PlaceInnerDialog() {
    if (!innerDialog || !innerDialog->GetSafeHwnd()) return;
    const RECT place = InnerRect(innerBottomExtension);
    MoveWindow(innerDialog->GetSafeHwnd(), place.left, place.top, place.right - place.left, place.bottom - place.top,
               TRUE);
}

void CVRUpdateDlgBase::ShowInnerDialog(bool show) {
    if (!innerDialog || !innerDialog->GetSafeHwnd()) return;
    ShowWindow(innerDialog->GetSafeHwnd(), show ? SW_SHOW : SW_HIDE);
}

void CVRUpdateDlgBase::Render() {
    // Requests that come before the skin is loaded are dropped; OnInitDialog renders once
    // everything is in place.
    if (!m_hWnd || !skinImage) return;
    const int width = static_cast<int>(skinImage->GetWidth());
    const int height = static_cast<int>(skinImage->GetHeight());
    // UpdateLayeredWindow fails on a window without this style.
    SetWindowLongW(m_hWnd, GWL_EXSTYLE, GetWindowLongW(m_hWnd, GWL_EXSTYLE) | WS_EX_LAYERED);

    WindowDc windowDC = GetWindowDc(m_hWnd);
    if (!windowDC) return;
    if (!m_skinPicture) {
        auto skin = std::make_unique<DibSurface>(width, height, windowDC.Get());
        auto picture = std::make_unique<DibSurface>(width, height, windowDC.Get());
        // Both surfaces are stored or neither, so a non-null m_skinPicture implies that m_picture
        // exists too.
        if (!skin->Ok() || !picture->Ok()) return;
        m_skinPicture = std::move(skin);
        m_picture = std::move(picture);
        m_skinLook.reset();
    }
    // The skin with the texts on it is drawn again only when a text's look
    // changed; a render starts from a copy of it and draws the buttons, the
    // only controls whose look follows the mouse.
    std::vector<CTRSStatic*> texts;
    std::vector<CTRSWnd*> others;
    std::wstring look;
    for (CTRSWnd* control : renderList) {
        if (!control) continue;
        if (auto* text = dynamic_cast<CTRSStatic*>(control)) {
            texts.push_back(text);
            // The line break keeps neighbouring looks from running together.
            look += text->Look() + L'\n';
        } else if (control->visible) {
            others.push_back(control);
        }
    }
    // While the mouse moves over the close button the texts' looks stay equal, so this block is
    // skipped and only the copy and the buttons are done.
    if (!m_skinLook || *m_skinLook != look) {
        // Cleared first because DrawImage blends: translucent skin pixels would otherwise build up
        // over the previous drawing.
        std::fill(m_skinPicture->Bits(), m_skinPicture->Bits() + static_cast<size_t>(width) * height, 0u);
        Gdiplus::Graphics graphics(m_skinPicture->Dc());
        graphics.SetSmoothingMode(Gdiplus::SmoothingModeNone);
        graphics.DrawImage(skinImage.Get(), 0, 0, width, height);
        for (CTRSStatic* text : texts)
            if (text->visible) text->Draw(graphics);
        graphics.Flush(Gdiplus::FlushIntentionSync);
        m_skinLook = look;
    }
    // GDI may still hold batched drawing, which must reach the bitmap before its bits are read
    // directly.
    GdiFlush();
    std::memcpy(m_picture->Bits(), m_skinPicture->Bits(), static_cast<size_t>(width) * height * 4);
    if (!others.empty()) {
        Gdiplus::Graphics graphics(m_picture->Dc());
        graphics.SetSmoothingMode(Gdiplus::SmoothingModeNone);
        for (CTRSWnd* control : others) control->Draw(graphics);
    }

    RECT frame{};
    GetWindowRect(m_hWnd, &frame);
    POINT destination{frame.left, frame.top};
    SIZE size{width, height};
    POINT source{0, 0};
    // The destination is the window's present position, so a render never moves the frame. The
    // colour key 0 has no effect with ULW_ALPHA.
    if (UpdateLayeredWindow(m_hWnd, windowDC.Get(), &destination, &size, m_picture->Dc(), &source, 0, &blend,
                            ULW_ALPHA)) {
        // Ends the run of failures, so the next one is logged again.
        m_renderFailing = false;
        return;
    }
    // The frame stays as it was. Once per run of failures: a render follows
    // every change of the mouse over the close button.
    if (!std::exchange(m_renderFailing, true)) LogFailure(L"UpdateLayeredWindow", GetLastError());
}

void CVRUpdateDlgBase::LayoutCloseButton(CTRSButton& button, int x, int y) {
    // A control that was not bound is left out of the render list too.
    if (!button.GetSafeHwnd()) return;
    MoveWindow(button.GetSafeHwnd(), x, y, kCloseButtonWidth, kCloseButtonHeight, TRUE);
    button.SetImages(kCloseNormal, kCloseNormal, kCloseHover, kClosePressed, 0, m_hResourceModule);
    button.listener = this;
    // The list does not own the button. Each call adds an entry, so a second layout would draw it
    // twice.
    renderList.push_back(&button);
}

void CVRUpdateDlgBase::LayoutTitle(CTRSStatic& title, int x, int y, int width, int height) {
    if (!title.GetSafeHwnd()) return;
    MoveWindow(title.GetSafeHwnd(), x, y, width, height, TRUE);
    title.fontStyle = Gdiplus::FontStyleBold;
    // The face follows the language of the texts found in the module, not a fixed choice.
    title.SetFontFamily(UiFace(TextLanguage(m_hResourceModule)));
    title.textColor = kTitleColor;
    title.emSize = DpiIndependentPoints(kTitlePoints);
    title.stringFormat.SetAlignment(Gdiplus::StringAlignmentNear);
    title.listener = this;
    renderList.push_back(&title);
}

void CVRUpdateDlgBase::BindFrameControls(CTRSButton* closeButton, int closeButtonId, CTRSStatic& title, int titleId) {
    // Frames without a close button pass null.
    if (closeButton) closeButton->SubclassDlgItem(closeButtonId, m_hWnd);
    title.SubclassDlgItem(titleId, m_hWnd);
}

void CVRUpdateDlgBase::LoadTitleText(CTRSStatic& title) {
    // Setting the field renders nothing, so this has to run before the Render call in
    // OnInitDialog.
    title.text = LoadResourceText(m_hResourceModule, kTitleText);
}

HICON CVRUpdateDlgBase::LoadFrameIcon() const { return LoadIconW(m_hResourceModule, MAKEINTRESOURCEW(kFrameIcon)); }

void CVRUpdateDlgBase::SetFrameIcon(HICON icon) {
    SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

void CVRUpdateDlgBase::OnCloseButton() {
    // Without an inner dialog the click does nothing; the frame does not close itself.
    if (innerDialog) innerDialog->OnFrameClose();
}

int CVRUpdateDlgBase::OnCreate(CREATESTRUCTW& create) {
    if (CDialogExt::OnCreate(create) == -1) return -1;
    skinImage = LoadPngResource(skinImageId, m_hResourceModule);
    // Bytes that are not a PNG still give an image object, hence the checks of status and width.
    // Returning -1 makes window creation fail.
    if (!skinImage || skinImage->GetLastStatus() != Gdiplus::Ok || skinImage->GetWidth() == 0) {
        skinImage.Reset();
        return -1;
    }
    const LONG style = GetWindowLongW(m_hWnd, GWL_STYLE);
    // The skin replaces the caption. SWP_FRAMECHANGED in the SetWindowPos call below makes the new
    // style take effect.
    SetWindowLongW(m_hWnd, GWL_STYLE, (style & ~WS_CAPTION) | WS_POPUP);
    RECT frame{};
    GetWindowRect(m_hWnd, &frame);
    SetWindowPos(m_hWnd, nullptr, frame.left, frame.top, static_cast<int>(skinImage->GetWidth()),
                 static_cast<int>(skinImage->GetHeight()), SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    // The program has no main window: frames are centred on the screen.
    if (centerOnCreate) CenterWindow();
    // Taken after sizing and centring, so that OnInitDialog can restore exactly this rectangle.
    GetWindowRect(m_hWnd, &m_placement);
    return 0;
}

BOOL CVRUpdateDlgBase::OnInitDialog() {
    if (!CDialogExt::OnInitDialog()) return FALSE;
    // The template's layout places the window by its client area; the frame
    // keeps the place and the size it was given at creation (the picture's).
    SetWindowPos(m_hWnd, nullptr, m_placement.left, m_placement.top, m_placement.right - m_placement.left,
                 m_placement.bottom - m_placement.top, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowTextW(m_hWnd, LoadResourceText(m_hResourceModule, kWindowTitle).c_str());
    // The blend settings must be complete before the first Render below uses them.
    blend.BlendOp = AC_SRC_OVER;
    blend.BlendFlags = 0;
    // Fades the whole picture evenly, on top of the alpha each pixel has.
    blend.SourceConstantAlpha = static_cast<BYTE>(constantAlpha);
    blend.AlphaFormat = AC_SRC_ALPHA;
    LayoutFrameControls();
    LoadFrameTexts();
    CreateInnerDialog();
    Render();
    ShowInnerDialog(true);
    return TRUE;
}

bool CVRUpdateDlgBase::PreTranslateMessage(MSG& message) {
    // A discarded key counts as handled, so the base never sees it.
    return IsDiscardedKeyMessage(message) || CDialogExt::PreTranslateMessage(message);
}

LRESULT CVRUpdateDlgBase::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_MOVE: {
            const LRESULT result = CDialogExt::WindowProc(message, wParam, lParam);
            // The inner dialog is placed in screen coordinates and has to be moved along with the
            // frame.
            PlaceInnerDialog();
            return result;
        }
        case WM_SHOWWINDOW: {
            const LRESULT result = CDialogExt::WindowProc(message, wParam, lParam);
            ShowInnerDialog(wParam != FALSE);
            return result;
        }
        case WM_LBUTTONDOWN:
            // Starts the system's move loop as if a caption had been pressed, since the frame has
            // none. The call returns when the drag ends.
            if (draggable) SendMessageW(m_hWnd, WM_SYSCOMMAND, kMoveByCaption, 0);
            break;
        // Both frame messages end here and are not passed to the base.
        case UM_FRAME_CANCEL: OnCancel(); return 0;
        case UM_FRAME_OK: OnOK(); return 0;
        default: break;
    }
    return CDialogExt::WindowProc(message, wParam, lParam);
}
