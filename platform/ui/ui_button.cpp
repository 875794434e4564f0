// The push button, check box, radio button and group box class ("Button") and CButton.
#include "ui_controls.h"

#include "ui_control_util.h"
#include "ui_dialog.h"
#include "ui_gdi.h"
#include "ui_icon.h"

namespace {

// wParam carries the window that gains the focus: a button passes its own handle on WM_SETFOCUS
// and hands on the wParam of WM_KILLFOCUS.
constexpr UINT kDmFocusChanged = 0x03F0;  // see ui_dialog.cpp

// ---- Button -----------------------------------------------------------------------------------

// An owner-drawn button that answers WM_GETDLGCODE as a push button takes part in the dialog's
// default-button handling like a push button.
bool IsDialogPushButton(CWnd* w) {
  // ButtonProc answers plain DLGC_BUTTON for BS_OWNERDRAW, so only a window that gives its own
  // answer to WM_GETDLGCODE passes the test below.
  if ((w->GetStyle() & BS_TYPEMASK) != BS_OWNERDRAW) return false;
  return (w->SendMessage(WM_GETDLGCODE) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
}

// Holds the state of one button and answers its messages. Mouse and space bar both work through
// m_pushed and end in Click, which updates the check state and sends BN_CLICKED; m_tracking tells
// a mouse press from a key press. Proc returns true when *r is the final answer and false to leave
// the message to further handling.
class ButtonProc : public CWindowClassProc {
 public:
  bool Proc(CWnd* w, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) override {
    UINT type = w->GetStyle() & BS_TYPEMASK;
    bool group = type == BS_GROUPBOX;
    bool push = type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
    switch (m) {
      case WM_GETDLGCODE:
        if (group) *r = DLGC_STATIC;
        else if (push) *r = DLGC_BUTTON | (type == BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
        else if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) *r = DLGC_BUTTON | DLGC_RADIOBUTTON;
        else *r = DLGC_BUTTON;
        return true;
      case WM_NCHITTEST:
        if (!group) return false;
        *r = HTTRANSPARENT;
        return true;
      case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK:
        if (group) return false;
        w->SetFocus();
        // Capture keeps the moves and the release coming here when the pointer leaves the button,
        // so a release outside can cancel the press.
        w->SetCapture();
        m_tracking = true;
        SetPushed(w, true);
        *r = 0;
        return true;
      case WM_MOUSEMOVE:
        if (m_tracking) {
          CRect rc;
          w->GetClientRect(&rc);
          SetPushed(w, rc.PtInRect(CPoint(lp)));
        }
        *r = 0;
        return true;
      case WM_LBUTTONUP: {
        if (!m_tracking) return false;
        // Cleared before ReleaseCapture, so the WM_CAPTURECHANGED that follows is not taken for a
        // cancelled press.
        m_tracking = false;
        CRect rc;
        w->GetClientRect(&rc);
        bool click = m_pushed && rc.PtInRect(CPoint(lp));
        HWND h = w->m_hWnd;
        SetPushed(w, false);
        if (GetCapture() == h) ReleaseCapture();
        // Giving up the capture can run other handlers, so the window is checked again before
        // Click uses it.
        if (click && IsWindow(h)) Click(w);
        *r = 0;
        return true;
      }
      case WM_CAPTURECHANGED:
        // Losing the capture in mid-press ends the press without a click.
        if (m_tracking) {
          m_tracking = false;
          SetPushed(w, false);
        }
        return false;
      case WM_KEYDOWN:
        if (wp == VK_SPACE && !group) SetPushed(w, true);
        return false;
      case WM_KEYUP:
        // m_pushed is no longer set if the focus left while the key was down, and then the release
        // does not click.
        if (wp == VK_SPACE && m_pushed) {
          SetPushed(w, false);
          Click(w);
        }
        return false;
      case WM_CHAR:
        if (wp == ' ') { *r = 0; return true; }
        return false;
      case WM_SETFOCUS:
        m_focused = true;
        w->Invalidate(FALSE);
        push = push || IsDialogPushButton(w);
        if (push) w->GetParent() ? (void)w->GetParent()->SendMessage(kDmFocusChanged, reinterpret_cast<WPARAM>(w->m_hWnd)) : (void)0;
        if (w->GetStyle() & BS_NOTIFY) NotifyParentCommand(w->m_hWnd, BN_SETFOCUS);
        return false;
      case WM_KILLFOCUS:
        m_focused = false;
        // A press by the space bar is dropped with the focus, since the key release will go
        // elsewhere; a mouse press goes on until its release or the loss of capture.
        if (m_pushed && !m_tracking) SetPushed(w, false);
        w->Invalidate(FALSE);
        push = push || IsDialogPushButton(w);
        if (push && w->GetParent()) w->GetParent()->SendMessage(kDmFocusChanged, wp);
        if (w->GetStyle() & BS_NOTIFY) NotifyParentCommand(w->m_hWnd, BN_KILLFOCUS);
        return false;
      case BM_GETCHECK:
        *r = (push || group || type == BS_OWNERDRAW) ? 0 : m_check;
        return true;
      case BM_SETCHECK:
        m_check = static_cast<int>(wp);
        w->Invalidate(FALSE);
        *r = 0;
        return true;
      // The check state takes the low bits, 0 to 2, with the flags above them: a checked, pressed
      // and focused button gives 1 | 4 | 8 = 13.
      case BM_GETSTATE:
        *r = m_check | (m_pushed ? BST_PUSHED : 0) | (m_focused ? BST_FOCUS : 0);
        return true;
      case BM_SETSTATE:
        SetPushed(w, wp != 0);
        *r = 0;
        return true;
      case BM_SETSTYLE:
        // The button type lives in the low word; the mask replaces that word and keeps the WS_
        // bits in the high word.
        w->ModifyStyle(0xFFFF, static_cast<DWORD>(wp) & 0xFFFF);
        if (lp) w->Invalidate(FALSE);
        *r = 0;
        return true;
      case BM_SETIMAGE: case BM_GETIMAGE: {
        // The picture is kept for whoever draws the button (owner-drawn BS_ICON buttons); the
        // button does not own it.
        if (wp != IMAGE_ICON && wp != IMAGE_BITMAP) { *r = 0; return true; }
        void*& slot = wp == IMAGE_ICON ? m_icon : m_bitmap;
        *r = reinterpret_cast<LRESULT>(slot);
        if (m == BM_SETIMAGE) {
          slot = reinterpret_cast<void*>(lp);
          w->Invalidate(FALSE);
        }
        return true;
      }
      case BM_CLICK:
        Click(w);
        *r = 0;
        return true;
      case WM_ENABLE: case WM_SETTEXT:
        w->Invalidate(FALSE);
        return false;
      case WM_ERASEBKGND:
        *r = TRUE;
        return true;
      case WM_PAINT:
        Paint(w, type);
        *r = 0;
        return true;
      default:
        return false;
    }
  }

 private:
  void SetPushed(CWnd* w, bool pushed) {
    if (pushed == m_pushed) return;
    m_pushed = pushed;
    w->Invalidate(FALSE);
  }

  void Click(CWnd* w) {
    UINT type = w->GetStyle() & BS_TYPEMASK;
    // Only the AUTO types change their own mark: a check box flips, a three-state box goes 0, 1,
    // 2, 0. For the other types m_check stays as it is until a BM_SETCHECK.
    if (type == BS_AUTOCHECKBOX) m_check = m_check ? 0 : 1;
    else if (type == BS_AUTO3STATE) m_check = (m_check + 1) % 3;
    else if (type == BS_AUTORADIOBUTTON) {
      m_check = 1;
      CWnd* parent = w->GetParent();
      if (parent) {
        // Walks the group from this button until it comes round to it again, clearing the other
        // auto radio buttons. BM_SETCHECK sends no notification, so the parent hears of one click
        // only.
        for (CWnd* s = parent->GetNextDlgGroupItem(w); s && s != w; s = parent->GetNextDlgGroupItem(s)) {
          if ((s->GetStyle() & BS_TYPEMASK) == BS_AUTORADIOBUTTON) s->SendMessage(BM_SETCHECK, BST_UNCHECKED);
        }
      }
    }
    w->Invalidate(FALSE);
    // Sent last, so a handler that reads BM_GETCHECK sees the new state.
    NotifyParentCommand(w->m_hWnd, BN_CLICKED);
  }

  void Paint(CWnd* w, UINT type) {
    CPaintDC dc(w);
    CRect rc;
    w->GetClientRect(&rc);
    SelectWindowFont(w, dc);
    bool enabled = w->IsWindowEnabled() != FALSE;
    CString text = w->GetWindowText();
    // The parent draws all of an owner-drawn button, over the whole client area; nothing more is
    // painted here.
    if (type == BS_OWNERDRAW) {
      DRAWITEMSTRUCT dis;
      dis.CtlType = ODT_BUTTON;
      dis.CtlID = static_cast<UINT>(w->GetDlgCtrlID());
      dis.itemAction = ODA_DRAWENTIRE;
      dis.itemState = (m_pushed ? ODS_SELECTED : 0) | (m_focused ? ODS_FOCUS : 0) | (enabled ? 0 : ODS_DISABLED);
      dis.hwndItem = w->m_hWnd;
      dis.hDC = dc.GetSafeHdc();
      dis.rcItem = rc;
      if (CWnd* parent = w->GetParent())
        parent->SendMessage(WM_DRAWITEM, static_cast<WPARAM>(dis.CtlID), reinterpret_cast<LPARAM>(&dis));
      return;
    }
    bool push = type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
    HBRUSH brush = ParentBrush(w, dc, push ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC);
    if (!push) dc.FillRect(&rc, CBrush::FromHandle(brush));
    dc.SetBkMode(TRANSPARENT);
    if (!enabled) dc.SetTextColor(GetSysColor(COLOR_GRAYTEXT));
    if (push) {
      CRect face = rc;
      if (type == BS_DEFPUSHBUTTON) {
        CBrush black(RGB(0, 0, 0));
        dc.FrameRect(&face, &black);
        face.DeflateRect(1, 1);
      }
      dc.DrawFrameControl(&face, DFC_BUTTON, DFCS_BUTTONPUSH | (m_pushed ? DFCS_PUSHED : 0));
      CRect t = face;
      if (m_pushed) t.OffsetRect(1, 1);
      dc.DrawText(text, &t, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
      if (m_focused) {
        CRect f = face;
        f.DeflateRect(3, 3);
        dc.DrawFocusRect(&f);
      }
    } else if (type == BS_GROUPBOX) {
      CSize ext = dc.GetTextExtent(text);
      // The top edge runs through the middle of the caption: text 16 high puts it 8 below the top.
      CRect frame(rc.left, rc.top + ext.cy / 2, rc.right, rc.bottom);
      dc.DrawEdge(&frame, EDGE_ETCHED, BF_RECT);
      if (!text.IsEmpty()) {
        // The filled strip breaks the edge behind the caption and is 4 pixels wider than the text,
        // which starts 2 pixels in.
        CRect t(rc.left + 8, rc.top, rc.left + 12 + ext.cx, rc.top + ext.cy);
        dc.FillRect(&t, CBrush::FromHandle(brush));
        t.left += 2;
        dc.DrawText(text, &t, DT_SINGLELINE | DT_LEFT | DT_TOP);
      }
    } else {
      bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
      CRect box(rc.left, rc.top + (rc.Height() - 13) / 2, rc.left + 13, rc.top + (rc.Height() - 13) / 2 + 13);
      if (radio) {
        CBrush face(GetSysColor(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
        CPen edge(PS_SOLID, 1, GetSysColor(COLOR_3DSHADOW));
        CBrush* ob = dc.SelectObject(&face);
        CPen* op = dc.SelectObject(&edge);
        dc.Ellipse(&box);
        if (m_check) {
          CBrush dot(GetSysColor(COLOR_WINDOWTEXT));
          dc.SelectObject(&dot);
          dc.Ellipse(box.left + 4, box.top + 4, box.right - 4, box.bottom - 4);
          // A GDI object must not be selected when it is destroyed, so the dot is swapped out
          // before its scope ends.
          dc.SelectObject(&face);
        }
        dc.SelectObject(ob);
        dc.SelectObject(op);
      } else {
        dc.DrawFrameControl(&box, DFC_BUTTON, DFCS_BUTTONCHECK | (m_check ? DFCS_CHECKED : 0) | (enabled ? 0 : DFCS_INACTIVE));
      }
      CRect t(box.right + 4, rc.top, rc.right, rc.bottom);
      dc.DrawText(text, &t, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
      if (m_focused) {
        CSize ext = dc.GetTextExtent(text);
        CRect f(t.left - 1, t.top + (t.Height() - ext.cy) / 2 - 1, t.left + ext.cx + 1, t.top + (t.Height() + ext.cy) / 2 + 1);
        dc.DrawFocusRect(&f);
      }
    }
  }

  int m_check = 0;
  void* m_icon = nullptr;
  void* m_bitmap = nullptr;
  bool m_pushed = false;
  // Set from the mouse press until its release or the loss of capture; m_pushed without it means a
  // press by key or BM_SETSTATE.
  bool m_tracking = false;
  bool m_focused = false;
};

}  // namespace

void EnsureButtonClass() {
  // CS_DBLCLKS makes a quick second press arrive as WM_LBUTTONDBLCLK, which Proc treats as a
  // further press.
  RegisterWindowClass("Button", CS_DBLCLKS | CS_PARENTDC, &MakeClassProc<ButtonProc>);
}

BOOL CButton::Create(const char* text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  EnsureStandardControlClasses();
  return CWnd::Create("Button", text, style, rect, parent, id);
}

BOOL CButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_DRAWITEM) {
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    if (result) *result = TRUE;
    return TRUE;
  }
  return CWnd::OnChildNotify(message, wParam, lParam, result);
}
