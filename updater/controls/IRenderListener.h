#pragma once

class CTRSWnd;

// Whoever draws the TRS controls (the frame): a control whose look changed
// asks it to compose its picture again.
class IRenderListener {
public:
    virtual ~IRenderListener() = default;
    virtual void RequestRender(CTRSWnd* control) = 0;
};
