/*
 * Turns a frame's menu into tool bar buttons and runs their popups. OnCreate takes the menu over
 * and makes the buttons; OnChildNotify then routes the bar's notifications to OnCustomDraw, which
 * composes a button off-screen, and to OnDropDown, which opens popups in a loop. While a popup is
 * open, OnTimer polls the pointer and leaves the next item in m_nSwitchTo for that loop. A popup
 * button's command is its menu position plus one, a rule OnCreate and OnDropDown must share.
 */
#include "menu_bar.h"

#include "memory_dc.h"
#include "skin_path_table.h"
#include "skin_resources.h"

CMenuBar::CMenuBar() {
  for (int i = 0; i < 3; ++i)
    if (HBITMAP h = LoadImage(nullptr, SkinPathTable[35 + i], IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE))
      m_bmpButton[i].Attach(h);
  BITMAP bm{};
  // The normal picture alone sets the button size. If it did not load, the size stays 0, CMemoryDC
  // refuses it and OnCustomDraw draws nothing.
  if (m_bmpButton[0].GetSafeHandle() && GetObjectBitmap(static_cast<HBITMAP>(m_bmpButton[0].GetSafeHandle()), &bm)) {
    m_cxButton = bm.bmWidth;
    m_cyButton = bm.bmHeight;
  }
  CBitmap back;
  if (HBITMAP h = LoadImage(nullptr, SkinPathTable[34], IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE)) {
    back.Attach(h);
    if (GetObjectBitmap(h, &bm)) m_nBarHeight = bm.bmHeight;
    m_brBack.CreatePatternBrush(&back);
  }
  // OnEraseBkgnd and OnNcPaint need a brush even when the background picture is absent, so the
  // system's button colour stands in.
  if (!m_brBack.GetSafeHandle()) m_brBack.CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
}

CMenuBar::~CMenuBar() {
  // Null until OnCreate has detached the menu from the frame, so the bar destroys only a menu it
  // has taken over.
  if (m_hMenu) {
    CMenu menu;
    menu.Attach(m_hMenu);
    menu.DestroyMenu();
    m_hMenu = nullptr;
  }
}

int CMenuBar::OnCreate(LPCREATESTRUCT cs) {
  if (CToolBar::OnCreate(cs) == -1) return -1;
  // A tool bar button must be at least 7 pixels wider and 6 higher than its image, so the image
  // size is derived from the button: 60 by 24 gives 53 by 18, with 0 as the floor.
  SetSizes(CSize(m_cxButton, m_cyButton), CSize(std::max(0, m_cxButton - 7), std::max(0, m_cyButton - 6)));
  SetHeight(m_nBarHeight);
  GetToolBarCtrl().SetButtonWidth(m_cxButton, m_cxButton);
  auto* frame = dynamic_cast<CFrameWnd*>(GetDockingFrame());
  CMenu* menu = frame ? frame->GetMenu() : nullptr;
  // A frame without a menu still gets its bar, only without buttons. Past this line frame is known
  // to be non-null.
  if (!menu || !menu->m_hMenu) return 0;
  // The menu changes owner once: from now on the bar frees it, the frame no longer does.
  m_hMenu = menu->Detach();
  CMenu* view = CMenu::FromHandle(m_hMenu);
  int count = view->GetMenuItemCount();
  std::vector<TBBUTTON> buttons(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    TBBUTTON& b = buttons[static_cast<size_t>(i)];
    bool popup = view->GetSubMenu(i) != nullptr;
    b.iBitmap = -2;  // no image: the button is its caption on a skin picture
    // Position plus one keeps the first popup's command off 0, which OnCustomDraw leaves to
    // default drawing. A plain item keeps its menu command, so its button sends what the menu item
    // would.
    b.idCommand = popup ? i + 1 : static_cast<int>(view->GetMenuItemID(i));
    b.fsState = TBSTATE_ENABLED;
    b.fsStyle = static_cast<BYTE>(popup ? BTNS_DROPDOWN : BTNS_BUTTON);
  }
  if (count > 0) GetToolBarCtrl().AddButtons(count, buttons.data());
  for (int i = 0; i < count; ++i) {
    CString text;
    view->GetMenuString(static_cast<UINT>(i), text, MF_BYPOSITION);
    SetButtonText(i, text);
  }
  // The captions are drawn on the button pictures, not laid out below an image.
  GetToolBarCtrl().SetMaxTextRows(0);
  SetSizes(CSize(m_cxButton, m_cyButton), CSize(std::max(0, m_cxButton - 7), std::max(0, m_cyButton - 6)));
  SetHeight(m_nBarHeight);
  frame->SetMenu(nullptr);
  return 0;
}

BOOL CMenuBar::OnEraseBkgnd(CDC* dc) {
  if (!dc) return FALSE;
  CRect client;
  GetClientRect(&client);
  dc->FillRect(&client, &m_brBack);
  return TRUE;
}

void CMenuBar::OnNcPaint() {
  CWindowDC dc(this);
  CRect window, client;
  GetWindowRect(&window);
  GetClientRect(&client);
  ClientToScreen(&client);
  // A window DC has its origin at the window's corner, so both rectangles are shifted there.
  // Cutting the client area out of the clip region keeps the fill off the buttons.
  client.OffsetRect(-window.left, -window.top);
  window.OffsetRect(-window.left, -window.top);
  dc.ExcludeClipRect(&client);
  dc.FillRect(&window, &m_brBack);
}

void CMenuBar::OnUpdateCmdUI(CWnd* target, BOOL) { CToolBar::OnUpdateCmdUI(target, FALSE); }

// Handles the bar's own drop-down and custom-draw notifications here; TRUE marks them as handled,
// and the rest goes to the base class.
BOOL CMenuBar::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_NOTIFY && lParam) {
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    if (hdr->code == TBN_DROPDOWN) {
      LRESULT r = OnDropDown(reinterpret_cast<const NMTOOLBAR*>(lParam));
      if (result) *result = r;
      return TRUE;
    }
    if (hdr->code == NM_CUSTOMDRAW) {
      LRESULT r = OnCustomDraw(reinterpret_cast<NMTBCUSTOMDRAW*>(lParam));
      if (result) *result = r;
      return TRUE;
    }
  }
  return CToolBar::OnChildNotify(message, wParam, lParam, result);
}

LRESULT CMenuBar::OnCustomDraw(NMTBCUSTOMDRAW* cd) {
  NMCUSTOMDRAW& nm = cd->nmcd;
  // Without this answer the control sends no per-item stage, and the buttons would get their
  // default look.
  if (nm.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
  if (nm.dwDrawStage != CDDS_ITEMPREPAINT || nm.dwItemSpec == 0) return CDRF_DODEFAULT;
  CMemoryDC mem(m_cxButton, m_cyButton);
  if (!mem.IsValid()) return CDRF_SKIPDEFAULT;
  bool pressed = (nm.uItemState & CDIS_SELECTED) != 0;
  // Pressed wins over hot when both flags are set.
  CBitmap& face = m_bmpButton[pressed ? 2 : (nm.uItemState & CDIS_HOT) ? 1 : 0];
  if (face.GetSafeHandle()) mem.DrawState(CPoint(0, 0), CSize(0, 0), &face, DST_BITMAP);
  CFont* oldFont = mem.SelectObject(GetUIFont());
  mem.SetBkMode(TRANSPARENT);
  CRect item(nm.rc);
  CRect text(0, 0, item.Width(), item.Height());
  if (pressed) text.OffsetRect(1, 1);
  mem.SetTextColor(pressed ? RGB(0, 0, 0) : RGB(255, 255, 255));
  int index = CommandToIndex(static_cast<UINT>(nm.dwItemSpec));
  mem.DrawText(GetButtonText(index), &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  mem.SelectObject(oldFont);
  CDC::FromHandle(nm.hdc)->BitBlt(item.left, item.top, m_cxButton, m_cyButton, &mem, 0, 0, SRCCOPY);
  return CDRF_SKIPDEFAULT;
}

LRESULT CMenuBar::OnDropDown(const NMTOOLBAR* nm) {
  if (!nm || !m_hMenu) return TBDDRET_NODEFAULT;
  HWND self = m_hWnd;
  CWnd* frame = GetParentFrame() ? static_cast<CWnd*>(GetParentFrame()) : GetParent();
  int command = nm->iItem;
  CMenu* menu = CMenu::FromHandle(m_hMenu);
  if (!menu->GetSubMenu(command - 1)) return TBDDRET_NODEFAULT;
  // One popup after another: a switch closes the open one, which opens the next once it is gone.
  for (;;) {
    CMenu* popup = menu->GetSubMenu(command - 1);
    int index = CommandToIndex(static_cast<UINT>(command));
    if (!popup || index < 0) break;
    CRect button;
    GetItemRect(index, &button);
    ClientToScreen(&button);
    m_nOpenItem = command - 1;
    m_nSwitchTo = -1;
    GetToolBarCtrl().PressButton(static_cast<UINT>(command), TRUE);
    SetTimer(kSwitchTimer, 100);
    TPMPARAMS params;
    params.rcExclude = button;
    TrackPopupMenuEx(popup->m_hMenu, TPM_VERTICAL, button.left, button.bottom, frame ? frame->m_hWnd : nullptr, &params);
    // The popup runs its own message loop, in which the bar can be destroyed. The handle copied
    // beforehand allows this check without touching a member.
    if (!IsWindow(self)) return TBDDRET_DEFAULT;
    KillTimer(kSwitchTimer);
    if (GetToolBarCtrl().IsButtonPressed(static_cast<UINT>(command)))
      GetToolBarCtrl().PressButton(static_cast<UINT>(command), FALSE);
    // Still -1 when the popup closed without a switch, which ends the loop. Otherwise OnTimer left
    // a menu position: 2 becomes command 3, and the next round opens that popup.
    if (m_nSwitchTo < 0) break;
    command = m_nSwitchTo + 1;
  }
  return TBDDRET_DEFAULT;
}

// Polls because the open popup holds the mouse and the bar gets no move messages, while timer
// messages still arrive through the popup's loop.
void CMenuBar::OnTimer(UINT_PTR id) {
  if (id != kSwitchTimer) {
    CToolBar::OnTimer(id);
    return;
  }
  // The pointer is read, never moved or clicked: another window under it never gets a click.
  CPoint cursor;
  GetCursorPos(&cursor);
  if (::WindowFromPoint(cursor) != m_hWnd) return;
  CPoint p = cursor;
  ScreenToClient(&p);
  CRect client;
  GetClientRect(&client);
  if (!client.PtInRect(p)) return;
  int index = GetToolBarCtrl().HitTest(&p);
  // Once a switch is chosen, later ticks do nothing until OnDropDown resets m_nSwitchTo, so the
  // open popup is ended once per switch.
  if (index < 0 || index == m_nOpenItem || m_nSwitchTo >= 0) return;
  if (!(GetButtonStyle(index) & TBBS_DROPDOWN)) return;
  // Set before EndMenu, since that call makes TrackPopupMenuEx return in OnDropDown, which then
  // reads this value.
  m_nSwitchTo = index;
  EndMenu();
  CToolBar::OnTimer(id);
}
