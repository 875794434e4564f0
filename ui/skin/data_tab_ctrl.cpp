/*
 * Switches pages on two paths: a user's click comes in as reflected notifications, where
 * CanOperate can refuse it beforehand, while SelectTab calls SelectPage directly.
 */
#include "data_tab_ctrl.h"

#include "operate_rules.h"

BOOL CDataTabCtrl::AddTab(HWND page, const char* caption) {
  if (!IsWindow(page)) return FALSE;
  return AddPage(page, GetItemCount(), caption, nullptr);
}

void CDataTabCtrl::SelectTab(int index) {
  if (index < 0 || index >= GetItemCount() || index == GetCurSel()) return;
  SelectPage(index);
  NotifyTabChanged();
}

void CDataTabCtrl::NotifyTabChanged() {
  // The cast gives null without a main window or with one of another type, and the report is then
  // dropped.
  if (auto* broadcaster = dynamic_cast<ILayoutBroadcaster*>(AfxGetMainWnd())) broadcaster->BroadcastLayout();
}

BOOL CDataTabCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  // Answered here without calling the base, so CanOperate alone decides.
  if (message == WM_NOTIFY && hdr && hdr->code == TCN_SELCHANGING) {
    if (result) *result = CanOperate() ? FALSE : TRUE;  // TRUE refuses the change
    return TRUE;
  }
  if (message == WM_NOTIFY && hdr && hdr->code == TCN_SELCHANGE) {
    OnSelChange();
    NotifyTabChanged();
    if (result) *result = 0;
    return TRUE;
  }
  return CMiddleTabCtrl::OnChildNotify(message, wParam, lParam, result);
}
