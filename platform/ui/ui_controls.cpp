#include "ui_controls.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QTextBlock>
#include <cstdlib>
#include <set>

#include "ui_combobox.h"
#include "ui_control_util.h"
#include "ui_common_controls.h"
#include "ui_dialog.h"
#include "ui_gdi.h"
#include "ui_headerctrl.h"
#include "ui_icon.h"
#include "ui_listbox.h"
#include "ui_treectrl.h"
#include "ui_ipaddress.h"
#include "ui_richedit.h"

namespace {

constexpr UINT kDmFocusChanged = 0x03F0;  // see ui_dialog.cpp
constexpr UINT STM_SETICON = 0x0170;
constexpr UINT STM_GETICON = 0x0171;

void NotifyParent(CWnd* w, UINT code) { NotifyParentCommand(w->m_hWnd, code); }

HBRUSH ParentBrush(CWnd* w, CDC& dc, UINT message) {
  CWnd* parent = w->GetParent();
  HBRUSH b = parent ? reinterpret_cast<HBRUSH>(parent->SendMessage(message, reinterpret_cast<WPARAM>(dc.GetSafeHdc()),
                                                                    reinterpret_cast<LPARAM>(w->m_hWnd)))
                    : nullptr;
  return GdiIsValid(b) ? b : GetSysColorBrush(COLOR_BTNFACE);
}

// ---- Button -----------------------------------------------------------------------------------

// An owner-drawn button that answers WM_GETDLGCODE as a push button takes part in the dialog's
// default-button handling like a push button.
bool IsDialogPushButton(CWnd* w) {
  if ((w->GetStyle() & BS_TYPEMASK) != BS_OWNERDRAW) return false;
  return (w->SendMessage(WM_GETDLGCODE) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
}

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
        m_tracking = false;
        CRect rc;
        w->GetClientRect(&rc);
        bool click = m_pushed && rc.PtInRect(CPoint(lp));
        HWND h = w->m_hWnd;
        SetPushed(w, false);
        if (GetCapture() == h) ReleaseCapture();
        if (click && IsWindow(h)) Click(w);
        *r = 0;
        return true;
      }
      case WM_CAPTURECHANGED:
        if (m_tracking) {
          m_tracking = false;
          SetPushed(w, false);
        }
        return false;
      case WM_KEYDOWN:
        if (wp == VK_SPACE && !group) SetPushed(w, true);
        return false;
      case WM_KEYUP:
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
        if (w->GetStyle() & BS_NOTIFY) NotifyParent(w, BN_SETFOCUS);
        return false;
      case WM_KILLFOCUS:
        m_focused = false;
        if (m_pushed && !m_tracking) SetPushed(w, false);
        w->Invalidate(FALSE);
        push = push || IsDialogPushButton(w);
        if (push && w->GetParent()) w->GetParent()->SendMessage(kDmFocusChanged, wp);
        if (w->GetStyle() & BS_NOTIFY) NotifyParent(w, BN_KILLFOCUS);
        return false;
      case BM_GETCHECK:
        *r = (push || group || type == BS_OWNERDRAW) ? 0 : m_check;
        return true;
      case BM_SETCHECK:
        m_check = static_cast<int>(wp);
        w->Invalidate(FALSE);
        *r = 0;
        return true;
      case BM_GETSTATE:
        *r = m_check | (m_pushed ? BST_PUSHED : 0) | (m_focused ? BST_FOCUS : 0);
        return true;
      case BM_SETSTATE:
        SetPushed(w, wp != 0);
        *r = 0;
        return true;
      case BM_SETSTYLE:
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
    if (type == BS_AUTOCHECKBOX) m_check = m_check ? 0 : 1;
    else if (type == BS_AUTO3STATE) m_check = (m_check + 1) % 3;
    else if (type == BS_AUTORADIOBUTTON) {
      m_check = 1;
      CWnd* parent = w->GetParent();
      if (parent) {
        for (CWnd* s = parent->GetNextDlgGroupItem(w); s && s != w; s = parent->GetNextDlgGroupItem(s)) {
          if ((s->GetStyle() & BS_TYPEMASK) == BS_AUTORADIOBUTTON) s->SendMessage(BM_SETCHECK, BST_UNCHECKED);
        }
      }
    }
    w->Invalidate(FALSE);
    NotifyParent(w, BN_CLICKED);
  }

  void Paint(CWnd* w, UINT type) {
    CPaintDC dc(w);
    CRect rc;
    w->GetClientRect(&rc);
    SelectWindowFont(w, dc);
    bool enabled = w->IsWindowEnabled() != FALSE;
    CString text = w->GetWindowText();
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
      CRect frame(rc.left, rc.top + ext.cy / 2, rc.right, rc.bottom);
      dc.DrawEdge(&frame, EDGE_ETCHED, BF_RECT);
      if (!text.IsEmpty()) {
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
  bool m_tracking = false;
  bool m_focused = false;
};

// ---- Static -----------------------------------------------------------------------------------

class StaticProc : public CWindowClassProc {
 public:
  bool Proc(CWnd* w, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) override {
    switch (m) {
      case WM_NCHITTEST:
        if (w->GetStyle() & SS_NOTIFY) return false;
        *r = HTTRANSPARENT;
        return true;
      case WM_GETDLGCODE:
        *r = DLGC_STATIC;
        return true;
      case STM_SETICON: {
        HICON old = m_icon;
        m_icon = reinterpret_cast<HICON>(wp);
        w->Invalidate();
        *r = reinterpret_cast<LRESULT>(old);
        return true;
      }
      case STM_GETICON:
        *r = reinterpret_cast<LRESULT>(m_icon);
        return true;
      case WM_SETTEXT: case WM_ENABLE:
        w->Invalidate();
        return false;
      case WM_ERASEBKGND:
        *r = TRUE;
        return true;
      case WM_PAINT: {
        CPaintDC dc(w);
        CRect rc;
        w->GetClientRect(&rc);
        SelectWindowFont(w, dc);
        dc.SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
        HBRUSH brush = ParentBrush(w, dc, WM_CTLCOLORSTATIC);
        DWORD style = w->GetStyle();
        UINT type = style & SS_TYPEMASK;
        dc.FillRect(&rc, CBrush::FromHandle(brush));
        if (type == SS_ICON) {
          if (m_icon) dc.DrawIcon(0, 0, m_icon);
        } else if (type == SS_ETCHEDHORZ) {
          CRect e(rc.left, rc.top, rc.right, rc.top + 2);
          dc.DrawEdge(&e, EDGE_ETCHED, BF_TOP);
        } else if (type == SS_ETCHEDFRAME) {
          dc.DrawEdge(&rc, EDGE_ETCHED, BF_RECT);
        } else if (type <= SS_RIGHT || type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP) {
          UINT fmt = type == SS_CENTER ? DT_CENTER : type == SS_RIGHT ? DT_RIGHT : DT_LEFT;
          if (style & SS_CENTERIMAGE) fmt |= DT_SINGLELINE | DT_VCENTER;
          else if (type != SS_SIMPLE && type != SS_LEFTNOWORDWRAP) fmt |= DT_WORDBREAK;
          if (style & SS_NOPREFIX) fmt |= DT_NOPREFIX;
          if (!w->IsWindowEnabled()) dc.SetTextColor(GetSysColor(COLOR_GRAYTEXT));
          dc.DrawText(w->GetWindowText(), &rc, fmt);
        }
        *r = 0;
        return true;
      }
      default:
        return false;
    }
  }

 private:
  HICON m_icon = nullptr;
};

// ---- Edit -------------------------------------------------------------------------------------

class EditProc : public CWindowClassProc, public QObject {
 public:
  void Attach(CWnd* w, QWidget* widget) override {
    m_hwnd = w->m_hWnd;
    m_host = widget;
    DWORD style = w->GetStyle();
    if (style & ES_MULTILINE) {
      auto* e = new QPlainTextEdit(widget);
      e->setFrameShape(QFrame::NoFrame);
      e->setReadOnly(style & ES_READONLY);
      QObject::connect(e, &QPlainTextEdit::textChanged, this, [this] { Changed(); });
      m_multi = e;
    } else {
      auto* e = new QLineEdit(widget);
      e->setFrame(false);
      e->setReadOnly(style & ES_READONLY);
      if (style & ES_PASSWORD) e->setEchoMode(QLineEdit::Password);
      if (style & ES_NUMBER) e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
      if (style & ES_CENTER) e->setAlignment(Qt::AlignCenter);
      else if (style & ES_RIGHT) e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      QObject::connect(e, &QLineEdit::textChanged, this, [this] { Changed(); });
      m_line = e;
    }
    Editor()->setFocusPolicy(Qt::StrongFocus);
    Editor()->installEventFilter(this);
    widget->installEventFilter(this);
    widget->setFocusProxy(Editor());
    Editor()->show();
  }

  bool eventFilter(QObject* obj, QEvent* e) override {
    if (obj == m_host && (e->type() == QEvent::Resize || e->type() == QEvent::Show)) Place();
    if (obj == Editor()) {
      if (e->type() == QEvent::Paint) ApplyParentColors();
      if (PreTranslateWrappedKey(m_hwnd, e)) return true;
      if (e->type() == QEvent::FocusIn) {
        if (::GetFocus() != m_hwnd && IsWindow(m_hwnd)) ::SetFocus(m_hwnd);
      }
    }
    return false;
  }

  bool Proc(CWnd* w, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) override {
    switch (m) {
      case WM_GETDLGCODE:
        *r = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS |
             ((w->GetStyle() & (ES_MULTILINE | ES_WANTRETURN)) == (ES_MULTILINE | ES_WANTRETURN) ? DLGC_WANTALLKEYS : 0);
        return true;
      case WM_CREATE: {
        // The window text given at creation is the editor's first text.
        auto* cs = reinterpret_cast<LPCREATESTRUCT>(lp);
        if (cs && cs->lpszName && *cs->lpszName) SetText(cs->lpszName);
        return false;
      }
      case WM_SETTEXT:
        SetText(lp ? reinterpret_cast<const char*>(lp) : "");
        *r = TRUE;
        return true;
      case WM_GETTEXT: {
        QByteArray t = Text().toUtf8();
        char* buf = reinterpret_cast<char*>(lp);
        if (!buf || wp == 0) { *r = 0; return true; }
        CopyTextBounded(buf, wp, std::string_view(t.constData(), static_cast<size_t>(t.size())));
        *r = static_cast<LRESULT>(std::strlen(buf));
        return true;
      }
      case WM_GETTEXTLENGTH:
        *r = Text().toUtf8().size();
        return true;
      case EM_SETSEL: {
        int start = static_cast<int>(wp), end = static_cast<int>(lp);
        int len = static_cast<int>(Text().size());
        if (start < 0) { start = end = len; }
        if (end < 0 || end > len) end = len;
        if (m_line) m_line->setSelection(start, end - start);
        *r = 0;
        return true;
      }
      case EM_GETSEL: {
        int start = 0, end = 0;
        if (m_line) {
          start = m_line->hasSelectedText() ? m_line->selectionStart() : m_line->cursorPosition();
          end = m_line->hasSelectedText() ? m_line->selectionEnd() : start;
        }
        if (wp) *reinterpret_cast<DWORD*>(wp) = static_cast<DWORD>(start);
        if (lp) *reinterpret_cast<DWORD*>(lp) = static_cast<DWORD>(end);
        *r = MAKELRESULT(start, end);
        return true;
      }
      case EM_LIMITTEXT:
        if (m_line) m_line->setMaxLength(wp ? static_cast<int>(wp) : 32767);
        *r = 0;
        return true;
      case EM_SETREADONLY:
        if (m_line) m_line->setReadOnly(wp != 0);
        else m_multi->setReadOnly(wp != 0);
        w->ModifyStyle(wp ? 0 : ES_READONLY, wp ? ES_READONLY : 0);
        *r = TRUE;
        return true;
      case EM_REPLACESEL: {
        QString t = QString::fromUtf8(lp ? reinterpret_cast<const char*>(lp) : "");
        if (m_line) m_line->insert(t);
        else m_multi->insertPlainText(t);
        *r = 0;
        return true;
      }
      case EM_GETLINECOUNT:
        *r = m_multi ? m_multi->document()->blockCount() : 1;
        return true;
      case EM_GETMODIFY:
        *r = m_line ? m_line->isModified() : m_multi->document()->isModified();
        return true;
      case EM_SETMODIFY:
        if (m_line) m_line->setModified(wp != 0);
        else m_multi->document()->setModified(wp != 0);
        *r = 0;
        return true;
      case WM_SETFONT:
        if (GdiIsValid(reinterpret_cast<HFONT>(wp))) Editor()->setFont(FontFromLogFont(reinterpret_cast<HFONT>(wp)->font));
        return false;
      case WM_ENABLE:
        Editor()->setEnabled(wp != 0);
        return false;
      case WM_SETFOCUS:
        NotifyParent(w, EN_SETFOCUS);
        return false;
      case WM_KILLFOCUS:
        NotifyParent(w, EN_KILLFOCUS);
        return false;
      case WM_SIZE:
        Place();
        return false;
      default:
        return false;
    }
  }

 private:
  QWidget* Editor() const { return m_line ? static_cast<QWidget*>(m_line) : static_cast<QWidget*>(m_multi); }
  QString Text() const { return m_line ? m_line->text() : m_multi->toPlainText(); }
  void SetText(const char* utf8) {
    QString t = QString::fromUtf8(utf8);
    if (m_line) m_line->setText(t);
    else m_multi->setPlainText(t);
  }
  void Changed() {
    CWnd* w = CWnd::FromHandle(m_hwnd);
    if (w) {
      NotifyParent(w, EN_UPDATE);
      if ((w = CWnd::FromHandle(m_hwnd))) NotifyParent(w, EN_CHANGE);
    }
  }
  void Place() { PlaceOverClientArea(m_hwnd, Editor()); }
  // Before the editor paints, the parent (or the edit itself, through reflection) names the
  // background brush and text colour: WM_CTLCOLOREDIT, or WM_CTLCOLORSTATIC for a read-only or
  // disabled edit. A solid brush becomes the editor's base colour.
  void ApplyParentColors() {
    CWnd* w = CWnd::FromHandle(m_hwnd);
    CWnd* parent = w ? w->GetParent() : nullptr;
    if (!parent) return;
    bool plain = (w->GetStyle() & ES_READONLY) || !w->IsWindowEnabled();
    CClientDC dc(w);
    dc.SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
    HBRUSH b = reinterpret_cast<HBRUSH>(parent->SendMessage(plain ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT,
                                                           reinterpret_cast<WPARAM>(dc.GetSafeHdc()),
                                                           reinterpret_cast<LPARAM>(m_hwnd)));
    if (!IsWindow(m_hwnd) || !GdiIsValid(b) || b->style != BS_SOLID) return;
    QColor base(GetRValue(b->color), GetGValue(b->color), GetBValue(b->color));
    COLORREF t = dc.GetTextColor();
    QColor text(GetRValue(t), GetGValue(t), GetBValue(t));
    QPalette pal = Editor()->palette();
    if (pal.color(QPalette::Active, QPalette::Base) == base && pal.color(QPalette::Active, QPalette::Text) == text) return;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
      pal.setColor(group, QPalette::Base, base);
      pal.setColor(group, QPalette::Window, base);
      if (group != QPalette::Disabled) pal.setColor(group, QPalette::Text, text);
    }
    Editor()->setPalette(pal);
  }

  HWND m_hwnd = nullptr;
  QWidget* m_host = nullptr;
  QLineEdit* m_line = nullptr;
  QPlainTextEdit* m_multi = nullptr;
};

// ---- Tooltip ----------------------------------------------------------------------------------

class ToolTipProc : public CWindowClassProc {
 public:
  bool Proc(CWnd* w, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) override {
    auto* ti = reinterpret_cast<TOOLINFO*>(lp);
    switch (m) {
      case TTM_ADDTOOL: {
        if (!ti) { *r = FALSE; return true; }
        Tool t{ti->hwnd, ti->uId, CRect(ti->rect), ti->lpszText ? ti->lpszText : ""};
        if (ti->uFlags & TTF_IDISHWND) {
          CWnd* tw = CWnd::FromHandle(reinterpret_cast<HWND>(ti->uId));
          if (tw) tw->GetClientRect(&t.rect);
          t.hwnd = reinterpret_cast<HWND>(ti->uId);
        }
        m_tools.push_back(t);
        *r = TRUE;
        return true;
      }
      case TTM_DELTOOL:
        if (ti) {
          for (size_t i = 0; i < m_tools.size(); ++i)
            if (m_tools[i].hwnd == ti->hwnd && m_tools[i].id == ti->uId) {
              m_tools.erase(m_tools.begin() + static_cast<long>(i));
              if (m_current == static_cast<int>(i)) Hide(w);
              m_current = -1;
              break;
            }
        }
        *r = 0;
        return true;
      case TTM_NEWTOOLRECT:
        if (Tool* t = FindTool(ti)) t->rect = CRect(ti->rect);
        *r = 0;
        return true;
      case TTM_UPDATETIPTEXT:
        if (Tool* t = FindTool(ti)) {
          t->text = ti->lpszText ? ti->lpszText : "";
          if (m_shown && m_current >= 0 && &m_tools[static_cast<size_t>(m_current)] == t) Show(w);
        }
        *r = 0;
        return true;
      case TTM_GETTEXT:
        if (Tool* t = FindTool(ti)) {
          if (ti->lpszText && wp) CopyTextBounded(const_cast<char*>(ti->lpszText), wp, t->text);
        }
        *r = 0;
        return true;
      case TTM_SETDELAYTIME: {
        int d = static_cast<SHORT>(LOWORD(static_cast<DWORD>(lp)));
        if (d < 0) d = 500;
        if (wp == TTDT_AUTOMATIC) { m_initial = d; m_autopop = d * 10; m_reshow = d / 5; }
        else if (wp == TTDT_INITIAL) m_initial = d;
        else if (wp == TTDT_AUTOPOP) m_autopop = d;
        else if (wp == TTDT_RESHOW) m_reshow = d;
        *r = 0;
        return true;
      }
      case TTM_ACTIVATE:
        m_active = wp != 0;
        if (!m_active) Hide(w);
        *r = 0;
        return true;
      case TTM_POP:
        Hide(w);
        *r = 0;
        return true;
      case TTM_GETTOOLCOUNT:
        *r = static_cast<LRESULT>(m_tools.size());
        return true;
      case TTM_RELAYEVENT:
        Relay(w, reinterpret_cast<MSG*>(lp));
        *r = 0;
        return true;
      case WM_TIMER:
        w->KillTimer(wp);
        if (wp == 1 && m_current >= 0 && m_active) Show(w);
        else if (wp == 2) Hide(w);
        *r = 0;
        return true;
      case WM_NCHITTEST:
        *r = HTTRANSPARENT;
        return true;
      case WM_ERASEBKGND:
        *r = TRUE;
        return true;
      case WM_PAINT: {
        CPaintDC dc(w);
        CRect rc;
        w->GetClientRect(&rc);
        dc.FillSolidRect(&rc, GetSysColor(COLOR_INFOBK));
        CBrush frame(GetSysColor(COLOR_INFOTEXT));
        dc.FrameRect(&rc, &frame);
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(GetSysColor(COLOR_INFOTEXT));
        CRect t = rc;
        t.DeflateRect(3, 1);
        dc.DrawText(w->GetWindowText(), &t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        *r = 0;
        return true;
      }
      default:
        return false;
    }
  }

 private:
  struct Tool {
    HWND hwnd;
    UINT_PTR id;
    CRect rect;
    std::string text;
  };

  Tool* FindTool(TOOLINFO* ti) {
    if (!ti) return nullptr;
    for (Tool& t : m_tools)
      if (t.hwnd == ti->hwnd && t.id == ti->uId) return &t;
    return nullptr;
  }

  void Relay(CWnd* w, MSG* msg) {
    if (!msg || !m_active) return;
    switch (msg->message) {
      case WM_LBUTTONDOWN: case WM_RBUTTONDOWN: case WM_MBUTTONDOWN: case WM_NCLBUTTONDOWN: case WM_NCRBUTTONDOWN:
        w->KillTimer(1);
        Hide(w);
        return;
      case WM_MOUSEMOVE: case WM_NCMOUSEMOVE: case WM_LBUTTONUP: case WM_RBUTTONUP: case WM_NCLBUTTONUP:
        break;
      default:
        return;
    }
    CPoint p(msg->lParam);
    CWnd* target = CWnd::FromHandle(msg->hwnd);
    if (!target) return;
    if (msg->message == WM_NCMOUSEMOVE || msg->message == WM_NCLBUTTONUP) target->ScreenToClient(&p);
    int found = -1;
    for (size_t i = 0; i < m_tools.size(); ++i)
      if (m_tools[i].hwnd == msg->hwnd && m_tools[i].rect.PtInRect(p)) { found = static_cast<int>(i); break; }
    if (found == m_current) return;
    m_current = found;
    if (found < 0) {
      w->KillTimer(1);
      Hide(w);
      return;
    }
    if (m_shown) w->SetTimer(1, static_cast<UINT>(std::max(1, m_reshow)));
    else w->SetTimer(1, static_cast<UINT>(std::max(1, m_initial)));
  }

  void Show(CWnd* w) {
    if (m_current < 0) return;
    const Tool& t = m_tools[static_cast<size_t>(m_current)];
    w->SetWindowText(t.text.c_str());
    CClientDC dc(w);
    CSize ext = dc.GetTextExtent(CString(t.text));
    POINT cursor;
    GetCursorPos(&cursor);
    w->SetWindowPos(nullptr, cursor.x, cursor.y + 20, ext.cx + 8, ext.cy + 4, SWP_NOZORDER | SWP_NOACTIVATE);
    w->ShowWindow(SW_SHOWNA);
    w->Invalidate();
    m_shown = true;
    w->SetTimer(2, static_cast<UINT>(std::max(1, m_autopop)));
  }

  void Hide(CWnd* w) {
    w->KillTimer(2);
    if (m_shown) w->ShowWindow(SW_HIDE);
    m_shown = false;
  }

  std::vector<Tool> m_tools;
  int m_current = -1;
  bool m_shown = false;
  bool m_active = true;
  int m_initial = 500;
  int m_autopop = 5000;
  int m_reshow = 100;
};

template <typename T>
std::unique_ptr<CWindowClassProc> Make() {
  return std::make_unique<T>();
}

}  // namespace

void EnsureStandardControlClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  EnsureCommonControlClasses();
  EnsureComboBoxClass();
  EnsureListViewClasses();
  EnsureListBoxClass();
  EnsureRichEditClass();
  EnsureIPAddressClass();
  EnsureTreeViewClass();
  WindowClassInfo button;
  button.name = "Button";
  button.style = CS_DBLCLKS | CS_PARENTDC;
  button.factory = &Make<ButtonProc>;
  RegisterWindowClass(button);
  WindowClassInfo stat;
  stat.name = "Static";
  stat.style = CS_DBLCLKS | CS_PARENTDC;
  stat.factory = &Make<StaticProc>;
  RegisterWindowClass(stat);
  WindowClassInfo edit;
  edit.name = "Edit";
  edit.style = CS_DBLCLKS | CS_PARENTDC;
  edit.cursor = LoadCursor(nullptr, IDC_IBEAM);
  edit.background = GetSysColorBrush(COLOR_WINDOW);
  edit.factory = &Make<EditProc>;
  RegisterWindowClass(edit);
  WindowClassInfo tip;
  tip.name = "tooltips_class32";
  tip.style = CS_SAVEBITS;
  tip.factory = &Make<ToolTipProc>;
  RegisterWindowClass(tip);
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

BOOL CStatic::Create(const char* text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  EnsureStandardControlClasses();
  return CWnd::Create("Static", text, style, rect, parent, id);
}

HICON CStatic::SetIcon(HICON icon) { return reinterpret_cast<HICON>(SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(icon))); }
HICON CStatic::GetIcon() const { return reinterpret_cast<HICON>(::SendMessage(m_hWnd, STM_GETICON)); }

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  EnsureStandardControlClasses();
  return CWnd::Create("Edit", "", style, rect, parent, id);
}

void CEdit::GetSel(int& start, int& end) const {
  DWORD s = 0, e = 0;
  ::SendMessage(m_hWnd, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
  start = static_cast<int>(s);
  end = static_cast<int>(e);
}

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) {
  EnsureStandardControlClasses();
  return CreateEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, "tooltips_class32", "", WS_POPUP | style, CRect(0, 0, 0, 0), parent, 0);
}

BOOL CToolTipCtrl::AddTool(CWnd* wnd, const char* text, const RECT* rect, UINT_PTR id) {
  if (!wnd) return FALSE;
  TOOLINFO ti;
  ti.hwnd = wnd->m_hWnd;
  ti.uId = id;
  if (rect) ti.rect = *rect;
  else wnd->GetClientRect(&ti.rect);
  ti.lpszText = text;
  return static_cast<BOOL>(SendMessage(TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti)));
}

void CToolTipCtrl::DelTool(CWnd* wnd, UINT_PTR id) {
  TOOLINFO ti;
  ti.hwnd = wnd ? wnd->m_hWnd : nullptr;
  ti.uId = id;
  SendMessage(TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&ti));
}

void CToolTipCtrl::SetToolRect(CWnd* wnd, UINT_PTR id, const RECT* rect) {
  if (!rect) return;
  TOOLINFO ti;
  ti.hwnd = wnd ? wnd->m_hWnd : nullptr;
  ti.uId = id;
  ti.rect = *rect;
  SendMessage(TTM_NEWTOOLRECT, 0, reinterpret_cast<LPARAM>(&ti));
}

void CToolTipCtrl::UpdateTipText(const char* text, CWnd* wnd, UINT_PTR id) {
  TOOLINFO ti;
  ti.hwnd = wnd ? wnd->m_hWnd : nullptr;
  ti.uId = id;
  ti.lpszText = text;
  SendMessage(TTM_UPDATETIPTEXT, 0, reinterpret_cast<LPARAM>(&ti));
}

void CToolTipCtrl::GetText(CString& text, CWnd* wnd, UINT_PTR id) const {
  char buf[1024] = {};
  TOOLINFO ti;
  ti.hwnd = wnd ? wnd->m_hWnd : nullptr;
  ti.uId = id;
  ti.lpszText = buf;
  ::SendMessage(m_hWnd, TTM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(&ti));
  text = buf;
}

void CToolTipCtrl::SetDelayTime(UINT delay) { SendMessage(TTM_SETDELAYTIME, TTDT_AUTOMATIC, MAKELPARAM(static_cast<int>(delay), 0)); }

CString CToolTipCtrl::GetShownText() const { return IsWindowVisible() ? GetWindowText() : CString(); }

// ---- Tooltips asked of the window (EnableToolTips / OnToolHitTest) -----------------------------

namespace {

struct AppToolTip {
  std::set<HWND> windows;  // windows that enabled tooltips
  CToolTipCtrl* ctrl = nullptr;  // made on first use; lives as long as the program
  bool hasTool = false;
  HWND toolHwnd = nullptr;
  UINT_PTR toolId = 0;
  CRect toolRect;
  std::string toolText;
};

AppToolTip& TheToolTip() {
  static AppToolTip tip;
  return tip;
}

void DropTool(AppToolTip& tip) {
  if (!tip.hasTool) return;
  tip.hasTool = false;
  if (!IsWindow(tip.ctrl->m_hWnd)) return;
  TOOLINFO ti;
  ti.hwnd = tip.toolHwnd;
  ti.uId = tip.toolId;
  tip.ctrl->SendMessage(TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&ti));
}

}  // namespace

BOOL CWnd::EnableToolTips(BOOL enable) {
  AppToolTip& tip = TheToolTip();
  if (!m_hWnd) return FALSE;
  if (enable) tip.windows.insert(m_hWnd);
  else tip.windows.erase(m_hWnd);
  return TRUE;
}

INT_PTR CWnd::OnToolHitTest(CPoint, TOOLINFO*) const { return -1; }

void FilterToolTipMessage(const MSG* msg) {
  AppToolTip& tip = TheToolTip();
  if (tip.windows.empty() || msg->message < WM_MOUSEFIRST || msg->message > WM_MBUTTONDBLCLK) return;
  for (auto it = tip.windows.begin(); it != tip.windows.end();) it = IsWindow(*it) ? std::next(it) : tip.windows.erase(it);
  if (tip.hasTool && !IsWindow(tip.toolHwnd)) DropTool(tip);
  // The nearest window up the parent chain that enabled tooltips answers.
  CWnd* owner = nullptr;
  for (CWnd* w = CWnd::FromHandle(msg->hwnd); w && !owner; w = (w->GetStyle() & WS_CHILD) ? w->GetParent() : nullptr)
    if (tip.windows.count(w->m_hWnd)) owner = w;
  if (!owner) {
    DropTool(tip);
    return;
  }
  CPoint pt(msg->lParam);
  CWnd::FromHandle(msg->hwnd)->MapWindowPoints(owner, &pt, 1);
  TOOLINFO ti;
  ti.hwnd = owner->m_hWnd;
  INT_PTR hit = owner->OnToolHitTest(pt, &ti);
  std::string text = ti.lpszText ? ti.lpszText : "";
  std::free(const_cast<char*>(ti.lpszText));
  if (!IsWindow(owner->m_hWnd)) return;
  if (hit == -1 || !IsWindow(ti.hwnd)) {
    DropTool(tip);
    return;
  }
  if (!tip.ctrl) {
    tip.ctrl = new CToolTipCtrl;
    if (!tip.ctrl->Create(nullptr)) return;
  }
  bool same = tip.hasTool && tip.toolHwnd == ti.hwnd && tip.toolId == ti.uId && tip.toolRect == CRect(ti.rect) &&
              tip.toolText == text;
  if (!same) {
    DropTool(tip);
    tip.hasTool = true;
    tip.toolHwnd = ti.hwnd;
    tip.toolId = ti.uId;
    tip.toolRect = ti.rect;
    tip.toolText = text;
    TOOLINFO add;
    add.hwnd = ti.hwnd;
    add.uId = ti.uId;
    add.rect = ti.rect;
    add.lpszText = text.c_str();
    tip.ctrl->SendMessage(TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&add));
  }
  MSG relay = *msg;
  relay.hwnd = ti.hwnd;
  CPoint toolPt(msg->lParam);
  CWnd::FromHandle(msg->hwnd)->MapWindowPoints(CWnd::FromHandle(ti.hwnd), &toolPt, 1);
  relay.lParam = MAKELPARAM(toolPt.x, toolPt.y);
  tip.ctrl->RelayEvent(&relay);
}

CToolTipCtrl* GetApplicationToolTip() { return TheToolTip().ctrl; }
