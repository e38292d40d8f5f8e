/*
 * Shows a button as one of five pictures with its window text centred on top. Mouse messages set
 * the hover, pressed and checked flags; UpdateState turns them into a slot, sets the text colour
 * and asks for a render only when the picture changes. Draw then paints the chosen picture and
 * text in the parent's coordinates. SetImages has to succeed first, since nothing is drawn without
 * a current image. Button presses and releases also go on to the base class, while hover and leave
 * end here.
 */
#include "CTRSButton.h"

#include <windowsx.h>

#include <string>
#include <utility>

#include "FontFamilyChoice.h"
#include "ImageDrawing.h"
#include "TextRendering.h"

namespace {
constexpr Gdiplus::ARGB kOpaqueBlack = 0xFF000000;

// Check-box and radio-button kinds toggle their check on a click.
bool IsCheckKind(LONG style) {
    switch (style & 0xFF) {
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: return true;
        default: return false;
    }
}
}  // namespace

CTRSButton::CTRSButton()
    : CTRSWnd(kSlotCount),
      font(CreateTrsButtonFont()),
      brush(std::make_unique<Gdiplus::SolidBrush>(Gdiplus::Color(kOpaqueBlack))) {
    stringFormat.SetAlignment(Gdiplus::StringAlignmentCenter);
    stringFormat.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    stateColors.fill(kOpaqueBlack);
}

bool CTRSButton::SetImages(WORD normal, WORD disabledImage, WORD hoverImage, WORD pressedImage, WORD checkedImage,
                           HMODULE module) {
    // Loaded into a local first, so a failure leaves the earlier images and the current one
    // untouched.
    PngImage normalImage = LoadPngResource(normal, module);
    if (!normalImage) return false;
    images[kNormal] = std::move(normalImage);
    // The disabled image is a load of its own even when it is the same picture.
    const std::pair<WORD, Slot> optional[] = {
        {hoverImage, kHover}, {pressedImage, kPressed}, {disabledImage, kDisabled}, {checkedImage, kChecked}};
    // An id of 0 leaves the slot as it was; a failed load empties it, and UpdateState then falls
    // back to the normal image.
    for (const auto& [id, slot] : optional)
        if (id != 0) images[slot] = LoadPngResource(id, module);
    currentImage = &images[kNormal];
    if (m_hWnd)
        SetWindowPos(m_hWnd, nullptr, 0, 0, static_cast<int>(images[kNormal]->GetWidth()),
                     static_cast<int>(images[kNormal]->GetHeight()),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
    return true;
}

int CTRSButton::CurrentSlot() const {
    if (!currentImage || !*currentImage) return -1;
    // currentImage points into the images array, so the distance from its start is the slot:
    // &images[2] gives 2, kHover.
    return static_cast<int>(currentImage - images.data());
}

CTRSButton::Slot CTRSButton::StateSlot() const {
    // Hover outranks disabled and checked, and pressed counts only together with hover: a checked
    // button pressed before the hover notification arrives still shows kChecked.
    if (hover) return pressed ? kPressed : kHover;
    if (disabled) return kDisabled;
    return checked ? kChecked : kNormal;
}

void CTRSButton::UpdateState() {
    // Hovered and checked but not pressed: the look stays as it is.
    if (hover && !pressed && checked) return;
    Slot slot = StateSlot();
    // The fallback comes before the colour is set, so a state without a picture also takes the
    // normal text colour.
    if (!images[slot]) slot = kNormal;
    brush->SetColor(Gdiplus::Color(stateColors[slot]));
    const PngImage* chosen = images[slot] ? &images[slot] : nullptr;
    // A new text colour alone is not worth a render.
    if (chosen == currentImage) return;
    currentImage = chosen;
    RequestRender();
}

void CTRSButton::Draw(Gdiplus::Graphics& graphics) {
    if (!currentImage || !*currentImage) return;
    const Gdiplus::Rect rect = RectInParent();
    DrawWholeImage(graphics, *currentImage->Get(), rect);

    const int length = GetWindowTextLengthW(m_hWnd);
    if (length <= 0 || !font) return;
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(m_hWnd, text.data(), length + 1)));
    if (text.empty()) return;
    const Gdiplus::RectF layout(static_cast<Gdiplus::REAL>(rect.X), static_cast<Gdiplus::REAL>(rect.Y),
                                static_cast<Gdiplus::REAL>(rect.Width), static_cast<Gdiplus::REAL>(rect.Height));
    graphics.SetTextRenderingHint(kTextRenderingHint);
    graphics.DrawString(text.c_str(), static_cast<INT>(text.size()), font.get(), layout, &stringFormat, brush.get());
}

LRESULT CTRSButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_MOUSEMOVE:
            if (!tracking) {
                // A hover time of 1 ms: the hover look follows as soon as the mouse rests.
                TRACKMOUSEEVENT track{sizeof track, TME_LEAVE | TME_HOVER, m_hWnd, 1};
                // If the request fails, the flag stays false and the next mouse move tries again.
                // The hover notification does not clear it, so hover is asked for once until the
                // mouse leaves.
                tracking = TrackMouseEvent(&track) != FALSE;
            }
            break;
        case WM_MOUSELEAVE:
            hover = false;
            tracking = false;
            UpdateState();
            return 0;
        case WM_MOUSEHOVER:
            hover = true;
            UpdateState();
            return 0;
        case WM_LBUTTONDOWN:
            pressed = true;
            UpdateState();
            break;
        case WM_LBUTTONUP: {
            pressed = false;
            RECT client{};
            GetClientRect(m_hWnd, &client);
            // The release can arrive from outside the client area, with negative coordinates;
            // these macros keep the sign, which LOWORD and HIWORD would lose.
            const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            if (PtInRect(&client, point))
                checked = IsCheckKind(GetWindowLongW(m_hWnd, GWL_STYLE)) ? !checked : false;
            else
                hover = false;
            // When a hovered check box is clicked on, checked is now true and UpdateState returns
            // early, so the pressed picture stays. Only when the mouse leaves does hover clear and
            // kChecked appear.
            UpdateState();
            break;
        }
        default: break;
    }
    return CTRSWnd::WindowProc(message, wParam, lParam);
}
