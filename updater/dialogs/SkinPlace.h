#pragma once
#include <windows.h>

// Where an inner dialog lies on its frame's skin: the picture both of them
// draw from and the frame's margins around the inner dialog. A frame and its
// inner dialog take the same place, so that their pictures meet seamlessly:
// each screen names it once, as its inner dialog's kPlace, and its frame
// takes it from there.
struct SkinPlace {
    WORD skinImageId;
    int marginLeft, marginTop, marginRight, marginBottom;

    // Into a dialog's own fields: the frame and the inner-dialog base each carry them.
    void CopyTo(WORD& skin, int& left, int& top, int& right, int& bottom) const {
        skin = skinImageId;
        left = marginLeft;
        top = marginTop;
        right = marginRight;
        bottom = marginBottom;
    }
};

// The panel of the check and the download: the defaults of both bases.
inline constexpr SkinPlace kPanelSkin{129, 33, 50, 30, 60};
