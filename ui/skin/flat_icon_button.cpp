/*
 * Draws a push button in three layers and tracks the state they depend on. PreSubclassWindow
 * switches the window to owner drawing; from then on WindowProc keeps the hover and default flags,
 * and DrawItem takes pressed, focused and disabled from each draw request. It has to store these
 * flags before it calls DrawBackground, DrawBorder and DrawText, because the layers choose colours
 * and edges by them. The setters change the look, return a BTNST result and repaint on request.
 */
#include "flat_icon_button.h"

#include "focus_mark.h"

#include "ui_icon.h"

// No window exists yet, so both calls ask for no repaint. Style 2 is an offset of (0, 0), which
// keeps the caption still while pressed.
CFlatIconButton::CFlatIconButton() {
  ResetColors(FALSE);
  SetPushOffset(2, FALSE);
}

CFlatIconButton::~CFlatIconButton() { DestroyCursor(m_hCursor); }

// The handle test lets the setters run before the window is created; the first paint then picks up
// their values.
void CFlatIconButton::Repaint(BOOL repaint) {
  if (repaint && m_hWnd) Invalidate(TRUE);
}

DWORD CFlatIconButton::SetFlat(BOOL flat, BOOL repaint) {
  m_bFlat = flat;
  Repaint(repaint);
  return BTNST_OK;
}

DWORD CFlatIconButton::SetPushOffset(int style, BOOL repaint) {
  switch (style) {
    case 0: m_ptPushOffset = CPoint(1, 1); break;
    case 1: m_ptPushOffset = CPoint(0, 2); break;
    case 2: m_ptPushOffset = CPoint(0, 0); break;
    default: return BTNST_BADPARAM;
  }
  Repaint(repaint);
  return BTNST_OK;
}

DWORD CFlatIconButton::SetColor(int index, COLORREF color, BOOL repaint) {
  BYTE i = static_cast<BYTE>(index);
  if (i >= BTNST_MAX_COLORS) return BTNST_INVALIDINDEX;
  m_colors[i] = color;
  Repaint(repaint);
  return BTNST_OK;
}

DWORD CFlatIconButton::SetCursorResource(int resourceId, BOOL repaint) {
  DestroyCursor(m_hCursor);
  m_hCursor = nullptr;
  if (resourceId == 0) return BTNST_OK;
  m_hCursor = LoadCursor(nullptr, LOWORD(static_cast<DWORD>(resourceId)));
  Repaint(repaint);
  return m_hCursor ? BTNST_OK : BTNST_INVALIDRESOURCE;
}

// Replaces colours set through SetColor as well, also when WM_SYSCOLORCHANGE leads here.
DWORD CFlatIconButton::ResetColors(BOOL repaint) {
  m_colors[BTNST_COLOR_BK_IN] = GetSysColor(COLOR_BTNFACE);
  m_colors[BTNST_COLOR_FG_IN] = GetSysColor(COLOR_BTNTEXT);
  m_colors[BTNST_COLOR_BK_OUT] = GetSysColor(COLOR_BTNFACE);
  m_colors[BTNST_COLOR_FG_OUT] = GetSysColor(COLOR_BTNTEXT);
  m_colors[BTNST_COLOR_BK_FOCUS] = GetSysColor(COLOR_BTNFACE);
  m_colors[BTNST_COLOR_FG_FOCUS] = GetSysColor(COLOR_BTNTEXT);
  Repaint(repaint);
  return BTNST_OK;
}

void CFlatIconButton::PreSubclassWindow() {
  // The type has to be read before ModifyStyle, because BS_OWNERDRAW takes the place of
  // BS_DEFPUSHBUTTON in the same bits.
  UINT type = GetStyle() & BS_TYPEMASK;
  if (type == BS_DEFPUSHBUTTON) m_bDefault = TRUE;
  ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW, SWP_FRAMECHANGED);
  CButton::PreSubclassWindow();
}

BOOL CFlatIconButton::PreTranslateMessage(MSG* msg) {
  // A double click counts as a second click.
  if (msg->message == WM_LBUTTONDBLCLK && msg->hwnd == m_hWnd) msg->message = WM_LBUTTONDOWN;
  return CButton::PreTranslateMessage(msg);
}

void CFlatIconButton::CancelHover() {
  if (m_bFlat && m_bHover) {
    m_bHover = FALSE;
    Invalidate(TRUE);
  }
}

LRESULT CFlatIconButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The base class call can run code that destroys the button, so later steps test this saved
  // handle with IsWindow before they touch a member.
  HWND self = m_hWnd;
  switch (message) {
    case WM_SETCURSOR:
      if (m_hCursor) {
        ::SetCursor(m_hCursor);
        return TRUE;
      }
      break;
    case WM_GETDLGCODE: {
      // The owner-drawn style no longer says whether the button is the dialog's default, so
      // m_bDefault supplies that answer.
      LRESULT code = CButton::WindowProc(message, wParam, lParam);
      return code | (m_bDefault ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
    }
    case BM_SETSTYLE: {
      UINT type = static_cast<UINT>(wParam) & BS_TYPEMASK;
      if (type == BS_DEFPUSHBUTTON) m_bDefault = TRUE;
      else if (type == BS_PUSHBUTTON) m_bDefault = FALSE;
      // BS_OWNERDRAW is 0x0B, so clearing the bit of value 4 and setting the others gives type
      // 0x0B whatever type came in; a request for type 1 thus leaves the button owner-drawn.
      wParam = (wParam & ~static_cast<WPARAM>(4)) | BS_OWNERDRAW;
      break;
    }
    case WM_MOUSEMOVE: {
      LRESULT r = CButton::WindowProc(message, wParam, lParam);
      if (!IsWindow(self) || !m_bFlat) return r;
      CPoint pt(lParam);
      ClientToScreen(&pt);
      // While the mouse is captured, moves arrive from outside the button as well, so the window
      // under the pointer decides.
      CWnd* under = WindowFromPoint(pt);
      // With the left button held, a hover can end but not start: a drag that enters the button
      // does not light it up.
      if ((wParam & MK_LBUTTON) && !m_bHover) return r;
      if (under == this) {
        if (!m_bHover) {
          m_bHover = TRUE;
          Invalidate(TRUE);
          // TME_LEAVE yields a single WM_MOUSELEAVE, so tracking is requested anew at the start of
          // each hover.
          TRACKMOUSEEVENT tme;
          tme.cbSize = sizeof tme;
          tme.dwFlags = TME_LEAVE;
          tme.hwndTrack = m_hWnd;
          TrackMouseEvent(&tme);
        }
      } else {
        CancelHover();
      }
      return r;
    }
    case WM_MOUSELEAVE:
      CancelHover();
      return 0;
    case WM_KILLFOCUS: case WM_CANCELMODE: {
      LRESULT r = CButton::WindowProc(message, wParam, lParam);
      if (IsWindow(self)) CancelHover();
      return r;
    }
    case WM_ACTIVATE: {
      LRESULT r = CButton::WindowProc(message, wParam, lParam);
      if (IsWindow(self) && LOWORD(static_cast<DWORD>(wParam)) == WA_INACTIVE) CancelHover();
      return r;
    }
    case WM_ENABLE: {
      // A button being disabled hands its keyboard focus on to the next control (the window
      // layer has already taken the focus from a disabled window; nobody holds it then).
      HWND focus = ::GetFocus();
      if (!wParam && (focus == self || focus == nullptr)) {
        CWnd* parent = GetParent();
        CWnd* next = parent ? parent->GetNextDlgTabItem(this) : nullptr;
        // GetNextDlgTabItem can come back to this button when no other control can take the focus;
        // the parent gets it then.
        if (next && next != this) next->SetFocus();
        else if (parent) parent->SetFocus();
      }
      LRESULT r = CButton::WindowProc(message, wParam, lParam);
      if (IsWindow(self) && !wParam) CancelHover();
      return r;
    }
    case WM_SYSCOLORCHANGE: {
      LRESULT r = CButton::WindowProc(message, wParam, lParam);
      if (IsWindow(self)) ResetColors(TRUE);
      return r;
    }
    default:
      break;
  }
  return CButton::WindowProc(message, wParam, lParam);
}

BOOL CFlatIconButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_COMMAND && HIWORD(static_cast<DWORD>(wParam)) == BN_CLICKED) {
    SetFocus();
    return FALSE;  // the parent still hears of the click
  }
  if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
    if (result) *result = reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
    return TRUE;
  }
  return CButton::OnChildNotify(message, wParam, lParam, result);
}

void CFlatIconButton::DrawItem(LPDRAWITEMSTRUCT dis) {
  CDC* dc = CDC::FromHandle(dis->hDC);
  if (!dc) return;
  m_bPressed = (dis->itemState & ODS_SELECTED) ? TRUE : FALSE;
  m_bFocused = (dis->itemState & ODS_FOCUS) ? TRUE : FALSE;
  m_bDisabled = (dis->itemState & ODS_DISABLED) ? TRUE : FALSE;
  CRect item(dis->rcItem);
  dc->SetBkMode(TRANSPARENT);
  DrawBackground(dc, &item);
  DrawBorder(dc, &item);
  CString caption = GetWindowText();
  if (!caption.IsEmpty()) {
    // The copy is taken after the two layers have run, so an override that shrinks the rectangle
    // also narrows the caption's space.
    CRect captionRect = item;
    DrawText(dc, caption, &item, &captionRect, m_bPressed, m_bDisabled);
  }
  // A flat face may look the same in every state (the screen-broadcast pane's buttons): the
  // keyboard's place shows as the mark a raised face draws in its border.
  if (m_bFlat && m_bFocused) DrawFocusMark(dc, item);
}

DWORD CFlatIconButton::DrawBackground(CDC* dc, CRect* rect) {
  COLORREF color = (m_bHover || m_bPressed) ? m_colors[BTNST_COLOR_BK_IN]
                   : m_bFocused             ? m_colors[BTNST_COLOR_BK_FOCUS]
                                            : m_colors[BTNST_COLOR_BK_OUT];
  CBrush brush(color);
  dc->FillRect(rect, &brush);
  return BTNST_OK;
}

DWORD CFlatIconButton::DrawBorder(CDC* dc, CRect* rect) {
  if (m_bFlat) return BTNST_OK;
  // A button that is not flat (no caller uses one) gets a raised or sunken edge and a focus
  // rectangle.
  dc->DrawEdge(rect, m_bPressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  if (m_bFocused) {
    CRect focus = *rect;
    focus.DeflateRect(3, 3);
    dc->DrawFocusRect(&focus);
  }
  return BTNST_OK;
}

DWORD CFlatIconButton::DrawText(CDC* dc, const char* caption, CRect*, CRect* captionRect, BOOL pressed,
                                BOOL disabled) {
  if (pressed) captionRect->OffsetRect(m_ptPushOffset.x, m_ptPushOffset.y);
  CRect centre = *captionRect;
  CString text(caption);
  // DT_CALCRECT draws nothing; it fits the rectangle to the wrapped text at the top left, and the
  // next line centres it. A 50 x 13 text in an 80 x 24 button moves by (15, 5).
  dc->DrawText(text, &centre, DT_WORDBREAK | DT_CENTER | DT_CALCRECT);
  centre.OffsetRect((captionRect->Width() - centre.Width()) / 2, (captionRect->Height() - centre.Height()) / 2);
  if (disabled) {
    // The light copy goes first, one pixel right and down, so that the grey copy covers it and
    // leaves an embossed edge.
    centre.OffsetRect(1, 1);
    dc->SetTextColor(GetSysColor(COLOR_3DHILIGHT));
    dc->DrawText(text, &centre, DT_WORDBREAK | DT_CENTER);
    centre.OffsetRect(-1, -1);
    dc->SetTextColor(GetSysColor(COLOR_3DSHADOW));
    dc->DrawText(text, &centre, DT_WORDBREAK | DT_CENTER);
    return BTNST_OK;
  }
  // Follows the same precedence as DrawBackground (hover or pressed, then focus, then the rest),
  // so that caption and face use matching entries; change both together.
  int fg = BTNST_COLOR_FG_OUT, bk = BTNST_COLOR_BK_OUT;
  if (m_bHover || pressed) fg = BTNST_COLOR_FG_IN, bk = BTNST_COLOR_BK_IN;
  else if (m_bFocused) fg = BTNST_COLOR_FG_FOCUS, bk = BTNST_COLOR_BK_FOCUS;
  dc->SetTextColor(m_colors[fg]);
  dc->SetBkColor(m_colors[bk]);
  dc->DrawText(text, &centre, DT_WORDBREAK | DT_CENTER);
  return BTNST_OK;
}
