// Command user-interface state: one CCmdUI stands for one menu item, tool bar button, status
// pane or window whose state follows a command id. The owner of the item asks a target window to
// update it (CCmdUI::DoUpdate); the target's OnUpdateCommandUI handlers enable, check or retitle
// it. Items nobody updates are disabled when the caller asks for that and the target has no
// handler for the command either.
#pragma once
#include "ui_wnd.h"

class CMenu;

class CCmdUI {
 public:
  CCmdUI() = default;
  virtual ~CCmdUI() = default;

  UINT m_nID = 0;         // the command id
  UINT m_nIndex = 0;      // the item's index in its menu, bar or pane list
  UINT m_nIndexMax = 0;   // the number of items there
  CMenu* m_pMenu = nullptr;     // the menu of a menu item
  CMenu* m_pSubMenu = nullptr;  // the popup an item opens
  CWnd* m_pOther = nullptr;     // the bar or window of any other item
  BOOL m_bEnableChanged = FALSE;
  BOOL m_bContinueRouting = FALSE;

  // The default forms act on a menu item (m_pMenu) or on the window m_pOther.
  virtual void Enable(BOOL on = TRUE);
  virtual void SetCheck(int check = 1);  // 0 clear, 1 checked, 2 indeterminate
  virtual void SetRadio(BOOL on = TRUE);
  virtual void SetText(const char* text);
  // A handler that wants the next target in the route to decide too.
  void ContinueRouting() { m_bContinueRouting = TRUE; }

  // Offers the item to the target's handlers. When none set its state and disableIfNoHandler is
  // TRUE, an item whose command the target does not handle is disabled. TRUE when a handler took it.
  BOOL DoUpdate(CWnd* target, BOOL disableIfNoHandler);
};
