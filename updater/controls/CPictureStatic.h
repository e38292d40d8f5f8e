#pragma once
#include <windows.h>

#include <memory>

#include "CWindow.h"
#include "DibSurface.h"

// A static that shows one PNG picture (the product logo) over the piece of
// the skin picture behind it. Both are drawn once into a cache; every paint
// then only copies the cache.
class CPictureStatic : public CWindow {
public:
    CPictureStatic() = default;

    // A new configuration shows once `rendered` is cleared and the control
    // is painted again.
    bool rendered = false;
    WORD imageId = 0;            // 0: none
    WORD backgroundImageId = 0;  // the skin picture; 0: none
    POINT backgroundOrigin{};    // where the control lies in the skin picture
    bool fitToClient = true;

    // Where the PNG resources come from (null: the program).
    HMODULE resourceModule = nullptr;

protected:
    void OnAttached() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void BuildCache(int width, int height);
    void Paint();

    std::unique_ptr<DibSurface> m_cache;
};
