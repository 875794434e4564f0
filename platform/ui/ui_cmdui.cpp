/*
 * Applies the state of a command to a menu item by position or to a window, and lets a target
 * decide that state. DoUpdate clears the two flags, runs the target's handlers, and falls back on
 * HasCommandHandler only if no handler took the item and Enable was not called.
 */
#include "ui_cmdui.h"

#include "ui_controls.h"
#include "ui_menu.h"

void CCmdUI::Enable(BOOL on) {
  if (m_pMenu) {
    if (!m_pSubMenu) m_pMenu->EnableMenuItem(m_nIndex, MF_BYPOSITION | (on ? MF_ENABLED : (MF_DISABLED | MF_GRAYED)));
  } else if (m_pOther) {
    // Moving the focus off a window that is about to be disabled keeps the keyboard usable.
    if (!on && CWnd::GetFocus() == m_pOther)
      if (CWnd* parent = m_pOther->GetParent()) parent->SendMessage(WM_NEXTDLGCTL, 0, FALSE);
    m_pOther->EnableWindow(on);
  }
  m_bEnableChanged = TRUE;
}

void CCmdUI::SetCheck(int check) {
  if (m_pMenu) {
    if (!m_pSubMenu) m_pMenu->CheckMenuItem(m_nIndex, MF_BYPOSITION | (check ? MF_CHECKED : MF_UNCHECKED));
  } else if (m_pOther && (m_pOther->SendMessage(WM_GETDLGCODE) & DLGC_BUTTON)) {
    m_pOther->SendMessage(BM_SETCHECK, static_cast<WPARAM>(check));
  }
}

void CCmdUI::SetRadio(BOOL on) { SetCheck(on ? 1 : 0); }

void CCmdUI::SetText(const char* text) {
  if (m_pMenu) {
    if (m_pSubMenu) return;
    // ModifyMenu replaces the item's flags, so the grey and check marks are read first and passed
    // back in.
    UINT state = m_pMenu->GetMenuState(m_nIndex, MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
    m_pMenu->ModifyMenu(m_nIndex, MF_BYPOSITION | MF_STRING | state, m_nID, text ? text : "");
  } else if (m_pOther) {
    m_pOther->SetWindowText(text ? text : "");
  }
}

BOOL CCmdUI::DoUpdate(CWnd* target, BOOL disableIfNoHandler) {
  if (m_nID == 0 || static_cast<WORD>(m_nID) >= 0xF000) return TRUE;  // separators and system commands
  if (!target) return FALSE;
  m_bEnableChanged = FALSE;
  m_bContinueRouting = FALSE;
  BOOL handled = target->OnUpdateCommandUI(this);
  // A handler that asked for further routing counts as not having taken the item, but an Enable it
  // made still blocks the fallback.
  if (m_bContinueRouting) handled = FALSE;
  if (!handled && disableIfNoHandler && !m_bEnableChanged) Enable(target->HasCommandHandler(m_nID));
  return handled;
}
