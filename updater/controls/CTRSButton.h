#pragma once
#include <array>
#include <memory>

#include "CTRSWnd.h"

// A picture button with five state images, bound to a standard push button so
// that the parent still gets the ordinary click command.
class CTRSButton : public CTRSWnd {
public:
    enum Slot { kNormal = 0, kDisabled = 1, kHover = 2, kPressed = 3, kChecked = 4, kSlotCount = 5 };

    CTRSButton();

    // The slot shown now; empty until SetImages succeeds.
    const PngImage* currentImage = nullptr;
    bool hover = false;
    bool pressed = false;
    bool checked = false;
    bool tracking = false;  // leave and hover notifications asked for
    Gdiplus::StringFormat stringFormat;
    std::unique_ptr<Gdiplus::Font> font;
    std::unique_ptr<Gdiplus::SolidBrush> brush;
    // Text colours in slot order.
    std::array<Gdiplus::ARGB, kSlotCount> stateColors;

    // "PNG" resource ids, 0 for none. Without the normal image nothing is
    // loaded and the result is false; otherwise the window takes its size.
    bool SetImages(WORD normal, WORD disabledImage, WORD hoverImage, WORD pressedImage, WORD checkedImage,
                   HMODULE module = nullptr);
    // Index of the slot shown now, -1 when no image shows.
    int CurrentSlot() const;

    void Draw(Gdiplus::Graphics& graphics) override;
    void UpdateState() override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    Slot StateSlot() const;
};
