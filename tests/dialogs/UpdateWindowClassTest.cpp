/*
 * Checks the class that RegisterUpdateWindowClass sets up against the system dialog class, then
 * creates a dialog from a template in memory and finds it by class and title. The registration has
 * to come first, since a template that names an unknown class makes no window.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "UpdateWindowClass.h"

namespace {
// A dialog template in memory that names the class, as the frame templates do.
struct Template {
    DLGTEMPLATE header;
    WORD menu;
    // The count includes the terminating zero, so the title word follows the name directly, as the
    // template layout needs.
    wchar_t className[sizeof kUpdateWindowClass / sizeof(wchar_t)];
    WORD title;
};

INT_PTR CALLBACK Procedure(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }
}  // namespace

TEST(UpdateWindowClassTest, StandardDialogClassWithoutSaveBits) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    ASSERT_NE(RegisterUpdateWindowClass(instance), 0);

    WNDCLASSEXW standard{}, ours{};
    standard.cbSize = ours.cbSize = sizeof standard;
    ASSERT_TRUE(GetClassInfoExW(nullptr, MAKEINTRESOURCEW(32770), &standard));
    ASSERT_TRUE(GetClassInfoExW(instance, kUpdateWindowClass, &ours));
    EXPECT_EQ(ours.style, standard.style & ~static_cast<UINT>(CS_SAVEBITS));
    EXPECT_EQ(ours.cbWndExtra, standard.cbWndExtra) << "the dialog manager keeps its data there";
    EXPECT_EQ(reinterpret_cast<void*>(ours.lpfnWndProc), reinterpret_cast<void*>(standard.lpfnWndProc));

    // A template naming the class makes a dialog of that class, found by class and title.
    Template dialog{};
    // Without DS_SETFONT the dialog manager expects no font data after the title.
    dialog.header.style = WS_POPUP;
    dialog.header.cx = 50;
    dialog.header.cy = 20;
    wcscpy(dialog.className, kUpdateWindowClass);
    HWND window = CreateDialogIndirectW(instance, &dialog.header, nullptr, Procedure);
    ASSERT_NE(window, nullptr) << GetLastError();
    // The template's title is empty, so the search below needs one set here.
    SetWindowTextW(window, L"Veltrana Orvane Update");
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    EXPECT_STREQ(name, kUpdateWindowClass);
    EXPECT_EQ(FindWindowW(kUpdateWindowClass, L"Veltrana Orvane Update"), window);
    DestroyWindow(window);
}
