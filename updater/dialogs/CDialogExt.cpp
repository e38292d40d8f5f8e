/*
 * Applies the fixed 96-DPI layout at creation and again at initialisation, and removes it on
 * destruction.
 */
#include "CDialogExt.h"

CDialogExt::CDialogExt(UINT templateId, HWND owner, HINSTANCE module) : CDialog(templateId, owner, module) {}

CDialogExt::~CDialogExt() { RemoveFixedDpiLayout(); }

bool CDialogExt::ApplyFixedDpiLayout(HWND window, WORD templateId, int dpi, HMODULE resourceModule) {
    return m_layout.Apply(window, templateId, dpi, resourceModule);
}

void CDialogExt::RemoveFixedDpiLayout() { m_layout.Remove(); }

int CDialogExt::OnCreate(CREATESTRUCTW& create) {
    if (CDialog::OnCreate(create) == -1) return -1;
    // The result is ignored here, so a failed layout does not stop creation; in OnInitDialog the
    // same failure returns FALSE.
    ApplyFixedDpiLayout(m_hWnd, static_cast<WORD>(m_templateId), kLayoutDpi, m_hResourceModule);
    return 0;
}

BOOL CDialogExt::OnInitDialog() {
    if (!CDialog::OnInitDialog()) return FALSE;
    return ApplyFixedDpiLayout(m_hWnd, static_cast<WORD>(m_templateId), kLayoutDpi, m_hResourceModule) ? TRUE : FALSE;
}
