#pragma once
#include <cstddef>
#include <vector>

#include "CWindow.h"
#include "GdiplusInclude.h"
#include "PngResource.h"

class IRenderListener;

// A child window that takes the mouse and keeps a state but never paints
// itself: its parent draws it into its own (layered) picture through Draw,
// and is asked to do so through the listener whenever the look changes.
class CTRSWnd : public CWindow {
public:
    ~CTRSWnd() override;

    // Image slots: 0 normal, 1 disabled, 2 hover, 3 pressed, 4 checked.
    std::vector<PngImage> images;
    IRenderListener* listener = nullptr;  // not owned
    bool disabled = false;
    bool visible = false;

    // Draws the control at its rectangle in the parent's client coordinates;
    // the graphics covers the parent's client area.
    virtual void Draw(Gdiplus::Graphics& graphics) = 0;
    // Shows or hides the window; a change of visibility asks for a render.
    virtual void ShowControl(int showCommand);
    virtual void UpdateState();

    // Releases every image; the slots stay.
    void FreeImages();

protected:
    explicit CTRSWnd(std::size_t slotCount = 0);

    void OnAttached() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    void RequestRender();
    // The window rectangle in the parent's client coordinates.
    Gdiplus::Rect RectInParent() const;
};
