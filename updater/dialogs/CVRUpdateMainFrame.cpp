#include "CVRUpdateMainFrame.h"

CVRUpdateMainFrame::CVRUpdateMainFrame(UINT templateId, const MainFrameLayout& layout, CVRUpdateUtil* session,
                                       HINSTANCE module)
    : CVRUpdateDlgBase(templateId, session, nullptr, module), icon(LoadFrameIcon()), m_layout(layout) {}

void CVRUpdateMainFrame::LayoutFrameControls() {
    LayoutCloseButton(closeButton, m_layout.closeButton.x, m_layout.closeButton.y);
    LayoutTitle(title, m_layout.titlePosition.x, m_layout.titlePosition.y, m_layout.titleSize.cx,
                m_layout.titleSize.cy);
}

void CVRUpdateMainFrame::LoadFrameTexts() { LoadTitleText(title); }

BOOL CVRUpdateMainFrame::OnInitDialog() {
    BindFrameControls(&closeButton, m_layout.closeButtonId, title, m_layout.titleId);
    const BOOL result = CVRUpdateDlgBase::OnInitDialog();
    SetFrameIcon(icon);
    return result;
}

LRESULT CVRUpdateMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && LOWORD(wParam) == m_layout.closeButtonId && HIWORD(wParam) == BN_CLICKED) {
        OnCloseButton();
        return 0;
    }
    return CVRUpdateDlgBase::WindowProc(message, wParam, lParam);
}
