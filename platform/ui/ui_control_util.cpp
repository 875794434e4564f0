/*
 * Glue between control windows, their parents and the Qt widgets some of them wrap. Notifications
 * go to the parent as messages that carry the control's own id, painting takes its font and
 * background brush from the answers to messages, and key presses from Qt are turned into Win32
 * messages for the pre-translate chain. Without a parent no notification is sent.
 */
#include "ui_control_util.h"

#include <QKeyEvent>
#include <QWidget>
#include <algorithm>

#include "ui_dialog.h"
#include "ui_gdi.h"

void NotifyParentCommand(HWND control, UINT code) {
  CWnd* w = CWnd::FromHandle(control);
  CWnd* parent = w ? w->GetParent() : nullptr;
  if (parent)
    parent->SendMessage(WM_COMMAND, MAKEWPARAM(w->GetDlgCtrlID(), static_cast<int>(code)), reinterpret_cast<LPARAM>(control));
}

LRESULT EditDialogCode(CWnd* edit) {
  // Both bits must be set: a multi-line edit without ES_WANTRETURN leaves Enter to the dialog's
  // default button.
  const DWORD multiLineEnter = ES_MULTILINE | ES_WANTRETURN;
  return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS |
         ((edit->GetStyle() & multiLineEnter) == multiLineEnter ? DLGC_WANTALLKEYS : 0);
}

LRESULT NotifyParent(CWnd* control, UINT code, NMHDR* hdr) {
  CWnd* parent = control->GetParent();
  if (!parent) return 0;
  hdr->hwndFrom = control->m_hWnd;
  hdr->idFrom = static_cast<UINT_PTR>(control->GetDlgCtrlID());
  hdr->code = code;
  return parent->SendMessage(WM_NOTIFY, hdr->idFrom, reinterpret_cast<LPARAM>(hdr));
}

void SelectWindowFont(CWnd* wnd, CDC& dc) {
  HFONT f = reinterpret_cast<HFONT>(wnd->SendMessage(WM_GETFONT));
  if (GdiIsValid(f)) dc.SelectObject(f);
}

void PlaceOverClientArea(HWND hwnd, QWidget* child, int maxHeight) {
  CWnd* w = CWnd::FromHandle(hwnd);
  if (!w || !child) return;
  CRect wr, cr;
  w->GetWindowRect(&wr);
  w->GetClientRect(&cr);
  w->ClientToScreen(&cr);
  // Geometry relative to the window's outer corner: a window at (100, 100) whose client area
  // starts at screen (102, 120) puts the child at (2, 20).
  child->setGeometry(cr.left - wr.left, cr.top - wr.top, cr.Width(), std::min<int>(cr.Height(), maxHeight));
}

bool PreTranslateWrappedKey(HWND hwnd, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  MSG msg;
  msg.hwnd = hwnd;
  msg.message = WM_KEYDOWN;
  auto* key = static_cast<QKeyEvent*>(event);
  // Alt + a character is a WM_SYSCHAR too (the dialogs' accelerators act on it).
  if ((key->modifiers() & Qt::AltModifier) && !key->text().isEmpty()) {
    MSG ch;
    ch.hwnd = hwnd;
    ch.message = WM_SYSCHAR;
    ch.wParam = key->text().toUcs4().value(0);
    // Repeat count 1, with bit 29 telling that Alt is down. A character that is not taken falls
    // through, and the key is offered again as WM_KEYDOWN.
    ch.lParam = 1 | (1 << 29);
    if (AfxPreTranslateInput(&ch)) return true;
  }
  msg.wParam = QtKeyToVk(key->key());
  msg.lParam = 1;
  return msg.wParam && AfxPreTranslateInput(&msg);
}

CRect BeginFacePaint(CWnd* wnd, CDC& dc) {
  CRect client;
  wnd->GetClientRect(&client);
  dc.FillSolidRect(&client, GetSysColor(COLOR_BTNFACE));
  SelectWindowFont(wnd, dc);
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(GetSysColor(COLOR_BTNTEXT));
  return client;
}

HBRUSH ParentBrush(CWnd* w, CDC& dc, UINT message) {
  CWnd* parent = w->GetParent();
  HBRUSH b = parent ? reinterpret_cast<HBRUSH>(parent->SendMessage(message, reinterpret_cast<WPARAM>(dc.GetSafeHdc()),
                                                                    reinterpret_cast<LPARAM>(w->m_hWnd)))
                    : nullptr;
  return GdiIsValid(b) ? b : GetSysColorBrush(COLOR_BTNFACE);
}
