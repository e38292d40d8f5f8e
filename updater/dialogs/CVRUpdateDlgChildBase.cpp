/*
 * Gives the inner dialogs their common look and their way out. On initialisation the font face is
 * chosen and the skin is drawn once into an off-screen bitmap; erasing the background and styling
 * the texts then draw on that bitmap, shifted by the inner margins, so that the dialog blends into
 * the frame around it. Styling therefore has to follow OnInitDialog, with the controls already at
 * their final places. The frame is reached as the owner window, which is hidden first and then
 * told by message to end.
 */
#include "CVRUpdateDlgChildBase.h"

#include <commctrl.h>

#include "CButtonEx.h"
#include "CCustomStatic.h"
#include "CPictureStatic.h"
#include "CVRUpdateUtil.h"
#include "DpiSize.h"
#include "FrameMessages.h"
#include "ImageDrawing.h"
#include "PngResource.h"
#include "ResourceText.h"
#include "UiLanguage.h"

namespace {
constexpr WORD kLogoImage = 132;
// The logo's background is taken this much lower in the skin than the
// picture's place.
constexpr int kLogoBackgroundDrop = 5;

// ARGB holds red above blue, COLORREF blue above red: 0xFF112233 becomes RGB(0x11, 0x22, 0x33),
// stored as 0x00332211. The alpha is dropped.
COLORREF RedGreenBlue(Gdiplus::ARGB colour) { return RGB((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF); }
}  // namespace

CVRUpdateDlgChildBase::CVRUpdateDlgChildBase(UINT templateId, CVRUpdateUtil* session, HINSTANCE module)
    : CDialogExt(templateId, nullptr, module), session(session) {}

CVRUpdateDlgChildBase::~CVRUpdateDlgChildBase() {
    skinBitmap.reset();
    RemoveFixedDpiLayout();
}

void CVRUpdateDlgChildBase::OnFrameClose() {}

BOOL CVRUpdateDlgChildBase::OnInitDialog() {
    CDialogExt::OnInitDialog();
    fontFace = UiFace(TextLanguage(m_hResourceModule));
    LoadSkin();
    return TRUE;
}

// The old bitmap goes first and the new one is stored only once drawn, so after any early return
// SkinDc() is null and erasing copies nothing.
void CVRUpdateDlgChildBase::LoadSkin() {
    skinBitmap.reset();
    PngImage skin = LoadPngResource(skinImageId, m_hResourceModule);
    if (!skin || skin->GetLastStatus() != Gdiplus::Ok || skin->GetWidth() == 0) return;
    const int width = static_cast<int>(skin->GetWidth()), height = static_cast<int>(skin->GetHeight());
    auto surface = std::make_unique<DibSurface>(width, height, GetWindowDc(m_hWnd).Get());
    if (!surface->Ok()) return;
    {
        // The block destroys the Graphics before the surface is handed over, so GDI+ is done with
        // the DC when BitBlt later reads from it.
        Gdiplus::Graphics graphics(surface->Dc());
        DrawWholeImage(graphics, *skin.Get(), Gdiplus::Rect(0, 0, width, height));
    }
    // Only the bitmap stays; the decoded picture goes with `skin`.
    skinBitmap = std::move(surface);
}

LRESULT CVRUpdateDlgChildBase::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Client pixel (0, 0) shows skin pixel (innerMarginLeft, innerMarginTop). TRUE is returned
    // even without a skin, which keeps the default handling from filling the background with a
    // brush.
    if (message == WM_ERASEBKGND) {
        if (skinImageId != 0 && SkinDc()) {
            RECT client{};
            GetClientRect(m_hWnd, &client);
            BitBlt(reinterpret_cast<HDC>(wParam), 0, 0, client.right, client.bottom, SkinDc(), innerMarginLeft,
                   innerMarginTop, SRCCOPY);
        }
        return TRUE;
    }
    return CDialogExt::WindowProc(message, wParam, lParam);
}

bool CVRUpdateDlgChildBase::PreTranslateMessage(MSG& message) {
    return IsDiscardedKeyMessage(message) || CDialogExt::PreTranslateMessage(message);
}

float CVRUpdateDlgChildBase::TextPointSize() { return TextPointSizeFor(TextLanguage(m_hResourceModule)); }

// With the dialog at (300, 200), a control at (340, 260) and margins of 20 and 50, the result is
// (60, 110), plus extraTop downwards. Both positions are window corners, which match the client
// offsets used for erasing as long as the dialog has no border.
POINT CVRUpdateDlgChildBase::SkinOrigin(HWND control, int extraTop) const {
    RECT own{}, dialog{};
    GetWindowRect(control, &own);
    GetWindowRect(m_hWnd, &dialog);
    return POINT{own.left - dialog.left + innerMarginLeft, own.top - dialog.top + innerMarginTop + extraTop};
}

void CVRUpdateDlgChildBase::StyleTextStatic(CCustomStatic* text, float pointSize, bool bold, bool centred,
                                            Gdiplus::ARGB colour) {
    if (!text || !text->GetSafeHwnd()) return;
    if (text->textDrawn) text->DiscardDrawing();
    text->fontStyle = bold ? Gdiplus::FontStyleBold : Gdiplus::FontStyleRegular;
    text->SetFontFamily(fontFace);
    text->textColor = colour;
    text->emSize = DpiIndependentPoints(pointSize);
    text->unit = Gdiplus::UnitPoint;
    text->stringFormat.SetAlignment(centred ? Gdiplus::StringAlignmentCenter : Gdiplus::StringAlignmentNear);
    text->backgroundMode = true;
    // The origin comes from where the control stands now; a control moved later must be styled
    // again to match the skin behind it.
    text->SetBackground(SkinDc(), SkinOrigin(text->GetSafeHwnd()));
    text->DiscardDrawing();
}

void CVRUpdateDlgChildBase::StyleButton(CButtonEx* button, bool bold, float pointSize, Gdiplus::ARGB colour) {
    if (!button || !button->GetSafeHwnd()) return;
    button->SetFaceName(fontFace);
    button->SetBold(bold ? 1 : 0);
    button->textColor = RedGreenBlue(colour);
    button->SetPointSize(pointSize);
}

void CVRUpdateDlgChildBase::UseSkin(const SkinPlace& place) {
    place.CopyTo(skinImageId, innerMarginLeft, innerMarginTop, innerMarginRight, innerMarginBottom);
}

void CVRUpdateDlgChildBase::ShowLogo(CPictureStatic& picture) {
    if (!picture.GetSafeHwnd()) return;
    picture.resourceModule = m_hResourceModule;
    picture.imageId = kLogoImage;
    picture.backgroundImageId = skinImageId;
    picture.backgroundOrigin = SkinOrigin(picture.GetSafeHwnd(), kLogoBackgroundDrop);
    // Cleared before the invalidation, so that the coming paint finds the new image and origin not
    // yet rendered.
    picture.rendered = false;
    InvalidateRect(picture.GetSafeHwnd(), nullptr, FALSE);
}

std::wstring CVRUpdateDlgChildBase::Text(UINT id) const { return LoadResourceText(m_hResourceModule, id); }

HWND CVRUpdateDlgChildBase::Frame() const { return m_hWnd ? GetWindow(m_hWnd, GW_OWNER) : nullptr; }

void CVRUpdateDlgChildBase::SetProgressBar(int id, int percent) {
    HWND bar = GetDlgItem(m_hWnd, id);
    SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
    // RDW_UPDATENOW paints before the call returns, so the bar moves even while this thread is too
    // busy to fetch a WM_PAINT.
    RedrawWindow(bar, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

// Posted, not sent: the caller runs to its end before the frame acts on the message. Without a
// frame nothing happens.
void CVRUpdateDlgChildBase::PostToFrame(UINT message) {
    if (HWND frame = Frame()) PostMessageW(frame, message, 0, 0);
}

void CVRUpdateDlgChildBase::LeaveScreen() {
    // The frame hides its inner dialog as it is hidden; this dialog too, in
    // case it has no frame to follow.
    if (HWND frame = Frame()) ShowWindow(frame, SW_HIDE);
    if (m_hWnd) ShowWindow(m_hWnd, SW_HIDE);
}

void CVRUpdateDlgChildBase::LeaveWhenStopped(EngineJob job) {
    LeaveScreen();
    // The wait is requested with a sent message, so the frame has already noted the job when this
    // method returns and handles a later UM_JOB_ENDED correctly. The TRUE passed with it says that
    // a thread is still left to end.
    const CWorkerThread::StopRequest stop = session ? session->RequestStop(job) : CWorkerThread::StopRequest{};
    HWND frame = Frame();
    if (!stop.waits || !frame)
        PostToFrame(UM_FRAME_CANCEL);
    else
        SendMessageW(frame, UM_FRAME_CANCEL_WHEN_STOPPED, static_cast<WPARAM>(job), TRUE);
}

bool IsDiscardedKeyMessage(const MSG& message) {
    return message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN;
}
