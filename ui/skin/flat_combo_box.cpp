/*
 * Gives a combo box a flat face by painting the frame, arrow and selection itself, while CComboBox
 * keeps the list and the editing. WM_PAINT composes the whole face in memory; focus notices and
 * the hot timer redraw only the frame and arrow, straight to the window. The look follows from
 * m_bButtonDown, m_bFocus and the pointer's place, and m_bHotDrawn spares the timer repeated
 * drawing. OnEditUpdate completes typed text from the list, relying on the key flag that
 * PreTranslateMessage sets beforehand.
 */
#include "flat_combo_box.h"

#include <algorithm>

#include "memory_dc.h"
#include "skin_resources.h"

CCJFlatComboBox::CCJFlatComboBox() {
  RegisterSkinResources();
  CBitmap bmp;
  if (bmp.LoadBitmap(IDB_COMBO_ARROW)) {
    BITMAP bm{};
    bmp.GetBitmap(&bm);
    // The strip holds four images of equal width, and a Look value is the index into them. If it
    // is missing or too narrow the list stays empty and DrawCombo leaves the arrow out.
    if (bm.bmWidth >= 4 && bm.bmHeight > 0) {
      m_imgArrow.Create(bm.bmWidth / 4, bm.bmHeight, ILC_COLOR24 | ILC_MASK, 4, 1);
      // Black is the mask colour, so the face colour that DrawCombo fills in shows through those
      // pixels.
      m_imgArrow.Add(&bmp, RGB(0, 0, 0));
    }
    bmp.DeleteObject();
  }
}

CCJFlatComboBox::~CCJFlatComboBox() { m_imgArrow.DeleteImageList(); }

void CCJFlatComboBox::PreSubclassWindow() {
  CComboBox::PreSubclassWindow();
  // The system borders go because DrawCombo paints its own rings. CBS_HASSTRINGS keeps the text in
  // the control, where DrawItem fetches it with GetLBText.
  ModifyStyle(WS_BORDER, CBS_OWNERDRAWFIXED | CBS_HASSTRINGS);
  ModifyStyleEx(WS_EX_CLIENTEDGE, 0);
  // Index -1 sets the height of the selection field, index 0 that of the list items.
  SendMessage(CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), kItemHeight);
  SendMessage(CB_SETITEMHEIGHT, 0, kItemHeight);
  SendMessage(CB_LAYER_SETOWNFACE, TRUE);
}

// MFC offers a message to the parents of its target window too, so keys meant for the inner edit
// field pass through here before they change the text.
BOOL CCJFlatComboBox::PreTranslateMessage(MSG* msg) {
  // Alt+letter does not reach the dialog's accelerators while the combo box has the focus.
  if (msg->message == WM_SYSCHAR) return TRUE;
  // Remember whether the edit field's next change comes from a deleting key.
  if (msg->message == WM_KEYDOWN) m_bDeleting = msg->wParam == VK_BACK || msg->wParam == VK_DELETE;
  return CComboBox::PreTranslateMessage(msg);
}

void CCJFlatComboBox::MeasureItem(LPMEASUREITEMSTRUCT mis) { mis->itemHeight = kItemHeight; }

bool CCJFlatComboBox::CursorInside() const {
  CPoint pt;
  GetCursorPos(&pt);
  CRect wr;
  GetWindowRect(&wr);
  return wr.PtInRect(pt) != FALSE;
}

void CCJFlatComboBox::DrawCombo(CDC* dc, Look look) {
  CRect r;
  GetClientRect(&r);
  bool enabled = IsWindowEnabled() != FALSE;
  // A COLORREF holds blue in its high byte, so the outer ring is red 0x7B, green 0x9E, blue 0xBD.
  // Only the innermost ring differs when the control is disabled.
  COLORREF rings[3] = {0xBD9E7B, 0xFFFFFF, enabled ? COLORREF(0xFFFFFF) : m_crFace};
  CRect ring = r;
  for (COLORREF c : rings) {
    CBrush brush(c);
    dc->FrameRect(&ring, &brush);
    ring.DeflateRect(1, 1);
  }
  CRect arrow = r;
  // Drawn after the rings: the outer one stays visible at the right, while the arrow covers the
  // inner two there.
  arrow.DeflateRect(1, 2);
  arrow.left = arrow.right - kArrowWidth;
  dc->FillSolidRect(&arrow, m_crFace);
  if (m_imgArrow.GetImageCount() > static_cast<int>(look)) m_imgArrow.Draw(dc, look, arrow.TopLeft(), ILD_NORMAL);
}

void CCJFlatComboBox::OnPaint() {
  CPaintDC paint(this);
  CRect client;
  GetClientRect(&client);
  CMemoryDC mem(client.Width(), client.Height());
  if (!mem.IsValid()) return;
  mem.FillSolidRect(&client, IsWindowEnabled() ? m_crBackEnabled : m_crBackDisabled);
  // A pressed button outranks hot, and focus alone is enough for hot.
  Look look = m_bButtonDown ? kPressed : (CursorInside() || m_bFocus) ? kHot : kFlat;
  DrawCombo(&mem, look);
  int sel = GetCurSel();
  if (sel != CB_ERR) {
    CRect field = client;
    // The same edge as the arrow's left side in DrawCombo, so the text background does not run
    // over the button.
    field.right = client.right - 1 - kArrowWidth;
    field.left += 3;
    field.DeflateRect(0, 2);
    DRAWITEMSTRUCT dis;
    dis.CtlType = ODT_COMBOBOX;
    dis.CtlID = static_cast<UINT>(GetDlgCtrlID());
    dis.itemID = static_cast<UINT>(sel);
    dis.itemAction = ODA_DRAWENTIRE;
    // ODS_SELECTED is not among these bits, so DrawItem gives an enabled field the plain window
    // colours, not the highlight.
    dis.itemState = 0x20;
    dis.hwndItem = m_hWnd;
    dis.hDC = mem.GetSafeHdc();
    dis.rcItem = field;
    dis.itemData = GetItemData(sel);
    HWND self = m_hWnd;
    SendMessage(WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    if (!IsWindow(self)) return;
  }
  paint.BitBlt(0, 0, client.Width(), client.Height(), &mem, 0, 0, SRCCOPY);
}

// Runs on mouse moves and on timer ticks. The timer keeps polling while the control is hot, since
// nothing else here reports that the pointer has left. The first call inside draws the hot look,
// later ones draw nothing, and the first one outside without focus draws the flat look and stops
// the timer.
void CCJFlatComboBox::OnHotTimer() {
  if (!m_bButtonDown) {
    if (!CursorInside() && !m_bFocus) {
      KillTimer(kHotTimer);
      if (m_bHotDrawn) {
        CClientDC dc(this);
        DrawCombo(&dc, kFlat);
        m_bHotDrawn = FALSE;
      }
    } else if (!m_bHotDrawn) {
      m_bHotDrawn = TRUE;
      CClientDC dc(this);
      DrawCombo(&dc, kHot);
    }
  } else {
    // Polling stops while the button is down; the next mouse move sets the timer again.
    KillTimer(kHotTimer);
    if (m_bHotDrawn) {
      CClientDC dc(this);
      DrawCombo(&dc, kPressed);
      m_bHotDrawn = FALSE;
    }
  }
}

// Completes by prefix and leaves the added part selected, so the next key replaces it. With
// "Berlin" in the list, typing "Be" fills in "Berlin" and selects from 2 to the end.
void CCJFlatComboBox::OnEditUpdate() {
  if (!m_bAutoComplete) return;
  // The low two bits hold the combo box type; a drop-down list has no edit field to complete.
  DWORD style = GetStyle() & 0x3;
  if (style != CBS_DROPDOWN && style != CBS_SIMPLE) return;
  CString text = GetWindowText();
  int n = text.GetLength();
  // Completing after Backspace or Delete would put the removed characters straight back, and an
  // empty field would select the first entry: completion follows typing only.
  if (n == 0 || m_bDeleting) return;
  DWORD start = 0, end = 0;
  DWORD sel = static_cast<DWORD>(SendMessage(CB_GETEDITSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end)));
  bool hadSel = sel != static_cast<DWORD>(CB_ERR);
  if (SelectString(-1, text) == CB_ERR) {
    // Setting the text moves the caret, so the remembered selection is put back afterwards.
    SetWindowText(text);
    if (hadSel) SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(start, end));
    return;
  }
  if (!hadSel || static_cast<int>(end) >= n) {
    SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(n, -1));
  } else {
    // The caret was inside the text, so it returns there and editing goes on at the same place.
    SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(start, end));
  }
}

// The parent hands its WM_COMMAND here first, and FALSE lets it go on with its own handling.
BOOL CCJFlatComboBox::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_COMMAND) {
    // The parent still hears every notification, as from a plain combo box.
    switch (HIWORD(static_cast<DWORD>(wParam))) {
      case CBN_SETFOCUS: {
        // Set before the Invalidate below, because OnPaint reads the flag to choose the look.
        m_bFocus = TRUE;
        CClientDC dc(this);
        DrawCombo(&dc, kHot);
        Invalidate(FALSE);
        return FALSE;
      }
      case CBN_KILLFOCUS: {
        m_bFocus = FALSE;
        CClientDC dc(this);
        DrawCombo(&dc, kFlat);
        // The full repaint chooses the look afresh, so a pointer still over the control brings the
        // hot look back.
        Invalidate(FALSE);
        return FALSE;
      }
      case CBN_EDITUPDATE:
        OnEditUpdate();
        return FALSE;
      default:
        break;
    }
  }
  return CComboBox::OnChildNotify(message, wParam, lParam, result);
}

LRESULT CCJFlatComboBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_DRAWITEM:
      // The selection field drawn by the face's own WM_DRAWITEM.
      DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
      return TRUE;
    case WM_MOUSEMOVE: {
      // Setting a timer with the same id restarts it, so repeated moves never pile up timers.
      SetTimer(kHotTimer, kHotPeriod);
      HWND self = m_hWnd;
      OnHotTimer();
      if (!IsWindow(self)) return 0;
      break;
    }
    case WM_LBUTTONDOWN:
      m_bButtonDown = TRUE;
      Invalidate(FALSE);
      break;
    case WM_LBUTTONUP:
      m_bButtonDown = FALSE;
      Invalidate(TRUE);
      break;
    case WM_TIMER:
      if (wParam == kHotTimer) {
        OnHotTimer();
        return 0;
      }
      break;
    default:
      break;
  }
  return CComboBox::WindowProc(message, wParam, lParam);
}

// Draws list rows as well as the face's selection field, which OnPaint sends with a memory DC.
// Being disabled is tested first and so overrides the highlight.
void CCJFlatComboBox::DrawItem(LPDRAWITEMSTRUCT dis) {
  if (dis->CtlType != ODT_COMBOBOX) return;
  CDC* dc = CDC::FromHandle(dis->hDC);
  if (!dc) return;
  COLORREF text, back;
  if (!IsWindowEnabled()) {
    text = GetSysColor(COLOR_WINDOWTEXT);
    back = m_crFace;
  } else if (dis->itemState & ODS_SELECTED) {
    text = GetSysColor(COLOR_HIGHLIGHTTEXT);
    back = GetSysColor(COLOR_HIGHLIGHT);
  } else {
    text = GetSysColor(COLOR_WINDOWTEXT);
    back = GetSysColor(COLOR_WINDOW);
  }
  CRect r(dis->rcItem);
  dc->FillSolidRect(&r, back);
  // An itemID of -1 means there is no item, as in an empty list; only the background is drawn
  // then.
  if (static_cast<int>(dis->itemID) >= 0) {
    CString item;
    GetLBText(static_cast<int>(dis->itemID), item);
    CFont* oldFont = dc->SelectObject(GetUIFont());
    COLORREF oldText = dc->SetTextColor(text);
    int oldMode = dc->SetBkMode(TRANSPARENT);
    dc->DrawText(item, &r, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    // The DC belongs to the caller, so mode, colour and font go back to what they were.
    dc->SetBkMode(oldMode);
    dc->SetTextColor(oldText);
    dc->SelectObject(oldFont);
  }
}
