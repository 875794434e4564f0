/*
 * Runs the "ComboBox" window class on a Qt combo box laid over the host widget. ComboProc::Attach
 * builds the Combo and must come before Proc, which reads m_combo on entry. Messages go down
 * through Proc as calls on the Combo; user actions come back up as Qt signals and leave as CBN_
 * notifications to the parent. OwnerDrawDelegate sends the parent WM_MEASUREITEM and WM_DRAWITEM
 * for rows, and CComboBox::OnChildNotify turns those messages into virtual calls. The fields of
 * Combo are shared between the proc and the delegate.
 */
#include "ui_combobox.h"

#include <strings.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>

#include "ui_control_util.h"
#include "ui_dc.h"
#include "ui_dialog.h"
#include "ui_gdi.h"

namespace {

// The role that holds a row's item data, apart from its text; CB_SETITEMDATA writes it and the
// delegate reads it for WM_DRAWITEM.
constexpr int kItemData = Qt::UserRole + 1;

// Adds to QComboBox the open and close notifications, the option to leave the face unpainted, and
// the row height that ComboProc and OwnerDrawDelegate both use.
class Combo : public QComboBox {
 public:
  explicit Combo(QWidget* parent) : QComboBox(parent) {}
  HWND hwnd = nullptr;
  bool dropped = false;
  bool ownFace = false;    // the window paints the face; the combo keeps its edit field and list
  int itemHeight = 0;      // list rows, from CB_SETITEMHEIGHT or WM_MEASUREITEM (0: the style's)
  // Set on the first sizeHint call that finds no row height, whatever comes of it, so the parent
  // is asked at most once.
  bool measured = false;
  void paintEvent(QPaintEvent* e) override {
    if (!ownFace) QComboBox::paintEvent(e);
  }
  void showPopup() override {
    // The parent hears first, while dropped is still false, so it can fill the list before it
    // opens.
    NotifyParentCommand(hwnd, CBN_DROPDOWN);
    dropped = true;
    QComboBox::showPopup();
  }
  void hidePopup() override {
    // The list is closed and dropped is cleared before the parent is told, so CB_GETDROPPEDSTATE
    // in its handler gives FALSE.
    QComboBox::hidePopup();
    dropped = false;
    NotifyParentCommand(hwnd, CBN_CLOSEUP);
  }
  // A click on the face opens the list: the press opens it, and the release of that same click,
  // which the open list receives outside itself, leaves it open (the list closes on a later click
  // outside it, or takes the entry a press, a drag and a release chose).
  void ShowPopupFromClick() {
    // The filter goes on the list's container once; a view with a new container gets it afresh.
    if (QWidget* container = view()->parentWidget(); container && container != m_container) {
      container->installEventFilter(this);
      m_container = container;
    }
    m_clickOpened.start();
    showPopup();
  }
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == m_container && e->type() == QEvent::MouseButtonRelease && m_clickOpened.isValid()) {
      // Only the first release after opening is judged. Within the double-click interval it
      // belongs to the opening click and is swallowed; a later one goes on to the list.
      const bool sameClick = m_clickOpened.elapsed() < QApplication::doubleClickInterval();
      m_clickOpened.invalidate();
      if (sameClick) return true;
    }
    return QComboBox::eventFilter(watched, e);
  }

 private:
  QWidget* m_container = nullptr;
  QElapsedTimer m_clickOpened;
};

// Draws an owner-drawn item through the parent's WM_DRAWITEM, into a memory DC.
class OwnerDrawDelegate : public QStyledItemDelegate {
 public:
  // Owned by the combo box (a delegate set on a combo box is not deleted with it otherwise).
  OwnerDrawDelegate(HWND h, Combo* combo) : QStyledItemDelegate(combo), m_hwnd(h), m_combo(combo) {}
  // Fixed owner-drawn rows are measured once through the parent's WM_MEASUREITEM.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (!m_combo->measured && !m_combo->itemHeight) {
      m_combo->measured = true;
      CWnd* w = CWnd::FromHandle(m_hwnd);
      CWnd* parent = w ? w->GetParent() : nullptr;
      if (parent && (w->GetStyle() & CBS_OWNERDRAWFIXED)) {
        MEASUREITEMSTRUCT mis;
        mis.CtlType = ODT_COMBOBOX;
        mis.CtlID = static_cast<UINT>(w->GetDlgCtrlID());
        // The style's own size goes in as the starting value, so a parent that leaves the
        // structure alone keeps that height.
        mis.itemHeight = static_cast<UINT>(size.height());
        mis.itemWidth = static_cast<UINT>(size.width());
        parent->SendMessage(WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
        // Heights outside 1 to 255 are ignored, the same range CB_SETITEMHEIGHT takes.
        if (mis.itemHeight > 0 && mis.itemHeight < 256) m_combo->itemHeight = static_cast<int>(mis.itemHeight);
      }
    }
    if (m_combo->itemHeight > 0) size.setHeight(m_combo->itemHeight);
    return size;
  }
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    CWnd* w = CWnd::FromHandle(m_hwnd);
    CWnd* parent = w ? w->GetParent() : nullptr;
    if (!parent) return;
    QRect r = option.rect;
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CBitmap bmp;
    // At least 1 by 1, so an empty rectangle still gives a bitmap to draw on.
    bmp.CreateCompatibleBitmap(&dc, std::max(1, r.width()), std::max(1, r.height()));
    CBitmap* old = dc.SelectObject(&bmp);
    DRAWITEMSTRUCT dis;
    dis.CtlType = ODT_COMBOBOX;
    dis.CtlID = static_cast<UINT>(w->GetDlgCtrlID());
    dis.itemID = static_cast<UINT>(index.row());
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = (option.state & QStyle::State_Selected) ? ODS_SELECTED : 0;
    dis.hwndItem = m_hwnd;
    dis.hDC = dc.GetSafeHdc();
    // The parent draws from 0, 0 in the memory DC; drawImage then moves the picture to the row's
    // place.
    dis.rcItem = CRect(0, 0, r.width(), r.height());
    dis.itemData = index.data(kItemData).value<qulonglong>();
    parent->SendMessage(WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    dc.SelectObject(old);
    painter->drawImage(r.topLeft(), *bmp.Image());
  }

 private:
  HWND m_hwnd;
  Combo* m_combo;
};

// Joins one window to its Combo. The QObject base makes it the context of the signal connections,
// which end with it, and lets it filter the events of the Combo, its edit field and the host
// widget.
class ComboProc : public CWindowClassProc, public QObject {
 public:
  void Attach(CWnd* w, QWidget* widget) override {
    m_hwnd = w->m_hWnd;
    DWORD style = w->GetStyle();
    m_combo = new Combo(widget);
    m_combo->hwnd = m_hwnd;
    // CBS_SIMPLE is 1, CBS_DROPDOWN 2 and CBS_DROPDOWNLIST 3; the last has no edit field, so
    // lineEdit() is null for it and the messages that work on the edit field check for that.
    bool editable = (style & 0x3) == CBS_DROPDOWN || (style & 0x3) == CBS_SIMPLE;
    m_combo->setEditable(editable);
    if (style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) m_combo->setItemDelegate(new OwnerDrawDelegate(m_hwnd, m_combo));
    // activated comes from the user's choice and not from setCurrentIndex, so CB_SETCURSEL sends
    // no CBN_SELCHANGE.
    QObject::connect(m_combo, QOverload<int>::of(&QComboBox::activated), this, [this](int) {
      NotifyParentCommand(m_hwnd, CBN_SELCHANGE);
      NotifyParentCommand(m_hwnd, CBN_SELENDOK);
    });
    // A window that paints the face shows the new selection.
    QObject::connect(m_combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int) {
      if (!m_combo->ownFace) return;
      if (CWnd* w = CWnd::FromHandle(m_hwnd)) w->Invalidate(FALSE);
    });
    if (editable) {
      // textEdited likewise leaves out text set by the program, such as through WM_SETTEXT.
      QObject::connect(m_combo->lineEdit(), &QLineEdit::textEdited, this, [this] {
        NotifyParentCommand(m_hwnd, CBN_EDITUPDATE);
        NotifyParentCommand(m_hwnd, CBN_EDITCHANGE);
      });
    }
    m_combo->installEventFilter(this);
    if (m_combo->lineEdit()) m_combo->lineEdit()->installEventFilter(this);
    widget->installEventFilter(this);
    // Focus given to the host widget goes on to the combo, which handles the keys.
    widget->setFocusProxy(m_combo);
    m_combo->show();
    m_host = widget;
  }

  bool eventFilter(QObject* obj, QEvent* e) override {
    if (obj == m_host && (e->type() == QEvent::Resize || e->type() == QEvent::Show)) Place();
    // While the list is open its keys are its own.
    if (obj != m_host && e->type() == QEvent::KeyPress && !m_combo->view()->isVisible() &&
        PreTranslateWrappedKey(m_hwnd, e))
      return true;
    // Qt may have moved the focus by itself, for example on a click, and the window layer is then
    // brought into line. The GetFocus test keeps a focus the layer already has from being set
    // again.
    if (obj != m_host && e->type() == QEvent::FocusIn && ::GetFocus() != m_hwnd && IsWindow(m_hwnd)) ::SetFocus(m_hwnd);
    return false;
  }

  bool Proc(CWnd* w, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) override {
    const char* text = reinterpret_cast<const char*>(lp);
    int count = m_combo->count();
    // wParam is unsigned; the signed cast turns an index passed as -1 back into -1.
    int index = static_cast<int>(static_cast<intptr_t>(wp));
    switch (m) {
      case WM_CREATE: {
        // The window is one line high; the height it was created with is the room of the list.
        auto* cs = reinterpret_cast<LPCREATESTRUCT>(lp);
        // A height of 120 leaves 98 for the list, or 6 rows at 16 pixels each; the window then
        // shrinks to 22.
        if (cs && cs->cy > 22) {
          m_combo->setMaxVisibleItems(std::max(1, (cs->cy - 22) / 16));
          w->SetWindowPos(nullptr, 0, 0, cs->cx, 22, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        return false;
      }
      case WM_NCCALCSIZE: {
        // A combo box's scroll-bar styles belong to its drop-down list: the closed control keeps
        // no scroll-bar strip beside its face.
        auto* p = reinterpret_cast<NCCALCSIZE_PARAMS*>(lp);
        if (!p) return false;
        CRect frame(0, 0, 0, 0);
        // Adjusting an empty rectangle yields the border widths, negative at left and top: a 2
        // pixel border gives -2, -2, 2, 2. The scroll-bar styles are masked out first.
        AdjustWindowRectEx(&frame, w->GetStyle() & ~(WS_VSCROLL | WS_HSCROLL), FALSE, w->GetExStyle());
        CRect& rect = *reinterpret_cast<CRect*>(&p->rgrc[0]);
        rect.DeflateRect(-frame.left, -frame.top, frame.right, frame.bottom);
        if (rect.right < rect.left) rect.right = rect.left;
        if (rect.bottom < rect.top) rect.bottom = rect.top;
        *r = 0;
        return true;
      }
      case CB_ADDSTRING: {
        QString t = QString::fromUtf8(text ? text : "");
        int at = count;
        if (w->GetStyle() & CBS_SORT) {
          // Walks past rows that sort before or equal to the new one, ignoring case: "b" added to
          // a, B, c goes to 2.
          at = 0;
          while (at < count && QString::compare(m_combo->itemText(at), t, Qt::CaseInsensitive) <= 0) ++at;
        }
        m_combo->insertItem(at, t);
        *r = at;
        return true;
      }
      case CB_INSERTSTRING: {
        // An index of -1, or one past the end, appends.
        int at = index < 0 || index > count ? count : index;
        m_combo->insertItem(at, QString::fromUtf8(text ? text : ""));
        *r = at;
        return true;
      }
      case CB_DELETESTRING:
        if (index < 0 || index >= count) { *r = CB_ERR; return true; }
        m_combo->removeItem(index);
        *r = m_combo->count();
        return true;
      case CB_RESETCONTENT:
        m_combo->clear();
        *r = 0;
        return true;
      case CB_GETCOUNT:
        *r = count;
        return true;
      case CB_GETCURSEL:
        *r = m_combo->currentIndex();
        return true;
      case CB_SETCURSEL:
        // An index of -1 clears the selection, and like any other index out of range it returns
        // CB_ERR.
        if (index < 0 || index >= count) {
          m_combo->setCurrentIndex(-1);
          *r = CB_ERR;
        } else {
          m_combo->setCurrentIndex(index);
          *r = index;
        }
        return true;
      // Lengths are counted in UTF-8 bytes, as CB_GETLBTEXT copies them: "é" counts 2.
      case CB_GETLBTEXTLEN:
        *r = index >= 0 && index < count ? m_combo->itemText(index).toUtf8().size() : CB_ERR;
        return true;
      case CB_GETLBTEXT: {
        if (index < 0 || index >= count || !lp) { *r = CB_ERR; return true; }
        QByteArray t = m_combo->itemText(index).toUtf8();
        // The caller's buffer is at least CB_GETLBTEXTLEN + 1 bytes, as with Windows.
        std::memcpy(reinterpret_cast<char*>(lp), t.constData(), static_cast<size_t>(t.size()));
        reinterpret_cast<char*>(lp)[t.size()] = '\0';
        *r = t.size();
        return true;
      }
      case CB_FINDSTRING: case CB_FINDSTRINGEXACT: case CB_SELECTSTRING: {
        QString t = QString::fromUtf8(text ? text : "");
        int found = CB_ERR;
        for (int n = 0; n < count; ++n) {
          // The search starts after index and wraps round, trying index itself last: with 5 rows
          // and index 3 the order is 4, 0, 1, 2, 3. A negative index starts at row 0.
          int i = (index + 1 + n) % count;
          if (index < 0) i = n;
          QString item = m_combo->itemText(i);
          bool match = m == CB_FINDSTRINGEXACT ? QString::compare(item, t, Qt::CaseInsensitive) == 0
                                               : item.startsWith(t, Qt::CaseInsensitive);
          if (match) { found = i; break; }
        }
        if (m == CB_SELECTSTRING && found != CB_ERR) m_combo->setCurrentIndex(found);
        *r = found;
        return true;
      }
      case CB_SETITEMHEIGHT:
        if (static_cast<int>(lp) <= 0 || static_cast<int>(lp) > 255) { *r = CB_ERR; return true; }
        // An index of -1 means the closed field, any other the list rows, which share one height.
        if (index == -1) m_fieldHeight = static_cast<int>(lp);
        else m_combo->itemHeight = static_cast<int>(lp);
        *r = 0;
        return true;
      case CB_GETITEMHEIGHT:
        *r = index == -1 ? m_fieldHeight : (m_combo->itemHeight > 0 ? m_combo->itemHeight : 16);
        return true;
      case CB_GETEDITSEL: {
        QLineEdit* e = m_combo->lineEdit();
        if (!e) { *r = CB_ERR; return true; }
        int start = e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
        int end = e->hasSelectedText() ? e->selectionEnd() : e->cursorPosition();
        if (wp) *reinterpret_cast<DWORD*>(wp) = static_cast<DWORD>(start);
        if (lp) *reinterpret_cast<DWORD*>(lp) = static_cast<DWORD>(end);
        *r = static_cast<LRESULT>(MAKELONG(start, end));
        return true;
      }
      case CB_SETEDITSEL: {
        QLineEdit* e = m_combo->lineEdit();
        if (!e) { *r = CB_ERR; return true; }
        int start = static_cast<short>(LOWORD(static_cast<DWORD>(lp)));
        int end = static_cast<short>(HIWORD(static_cast<DWORD>(lp)));
        int len = e->text().size();
        if (start < 0) {
          e->deselect();
        } else {
          // A negative end means the end of the text. With start 3 and end 8 in a longer text the
          // call is setSelection(8, -5), which marks 3 to 8 and leaves the caret at 3.
          if (end < 0 || end > len) end = len;
          start = std::min(start, len);
          e->setSelection(end, start - end);  // the caret ends at start, as after a completion
          if (start == end) e->setCursorPosition(start);
        }
        *r = TRUE;
        return true;
      }
      case CB_LAYER_SETOWNFACE:
        m_combo->ownFace = wp != 0;
        // The window's own mouse handling sees the clicks on the face.
        m_combo->setAttribute(Qt::WA_TransparentForMouseEvents, m_combo->ownFace);
        m_combo->update();
        *r = TRUE;
        return true;
      case WM_LBUTTONDOWN:
        // The Combo gets no mouse input in this mode, so the press is sorted out here: in the edit
        // field it places the caret, elsewhere it opens the list or closes an open one.
        if (m_combo->ownFace) {
          CPoint p(lp);
          QLineEdit* e = m_combo->lineEdit();
          QPoint at = m_combo->mapFromParent(QPoint(p.x, p.y));
          if (e && e->geometry().contains(at)) {
            e->setFocus();
            e->setCursorPosition(e->cursorPositionAt(e->mapFromParent(at)));
          } else if (m_combo->dropped) {
            m_combo->hidePopup();
          } else {
            m_combo->setFocus();
            m_combo->ShowPopupFromClick();
          }
        }
        return false;
      case CB_GETITEMDATA:
        *r = index >= 0 && index < count ? static_cast<LRESULT>(m_combo->itemData(index, kItemData).value<qulonglong>()) : CB_ERR;
        return true;
      case CB_SETITEMDATA:
        if (index < 0 || index >= count) { *r = CB_ERR; return true; }
        m_combo->setItemData(index, QVariant::fromValue<qulonglong>(static_cast<qulonglong>(lp)), kItemData);
        *r = 0;
        return true;
      case CB_SHOWDROPDOWN:
        if (wp) m_combo->showPopup();
        else m_combo->hidePopup();
        *r = TRUE;
        return true;
      case CB_GETDROPPEDSTATE:
        *r = m_combo->dropped ? TRUE : FALSE;
        return true;
      case CB_LIMITTEXT:
        // A limit of 0 restores 32767, the default of QLineEdit.
        if (m_combo->lineEdit()) m_combo->lineEdit()->setMaxLength(wp ? static_cast<int>(wp) : 32767);
        *r = TRUE;
        return true;
      case WM_SETTEXT:
        // Only an edit field takes the text; the selection of a drop-down list is left alone.
        if (m_combo->isEditable()) m_combo->setEditText(QString::fromUtf8(text ? text : ""));
        return false;
      case WM_GETTEXT: {
        if (!lp || wp == 0) { *r = 0; return true; }
        QByteArray t = m_combo->currentText().toUtf8();
        // The result is measured after the copy, so it is the length that fitted in the buffer.
        CopyTextBounded(reinterpret_cast<char*>(lp), wp, std::string_view(t.constData(), static_cast<size_t>(t.size())));
        *r = static_cast<LRESULT>(std::strlen(reinterpret_cast<char*>(lp)));
        return true;
      }
      case WM_GETTEXTLENGTH:
        *r = m_combo->currentText().toUtf8().size();
        return true;
      case WM_SETFONT:
        if (GdiIsValid(reinterpret_cast<HFONT>(wp))) m_combo->setFont(FontFromLogFont(reinterpret_cast<HFONT>(wp)->font));
        return false;
      case WM_ENABLE:
        m_combo->setEnabled(wp != 0);
        if (m_combo->ownFace) w->Invalidate(FALSE);
        return false;
      case WM_GETDLGCODE:
        *r = DLGC_WANTARROWS | DLGC_WANTCHARS | (m_combo->isEditable() ? DLGC_HASSETSEL : 0);
        return true;
      case WM_SETFOCUS:
        NotifyParentCommand(m_hwnd, CBN_SETFOCUS);
        return false;
      case WM_KILLFOCUS:
        NotifyParentCommand(m_hwnd, CBN_KILLFOCUS);
        return false;
      default:
        return false;
    }
  }

 private:
  // The closed combo box is one line high.
  void Place() { PlaceOverClientArea(m_hwnd, m_combo, 22); }

  HWND m_hwnd = nullptr;
  QWidget* m_host = nullptr;
  Combo* m_combo = nullptr;
  int m_fieldHeight = 16;
};

}  // namespace

void EnsureComboBoxClass() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterWindowClass("ComboBox", CS_DBLCLKS | CS_PARENTDC, &MakeClassProc<ComboProc>);
}

BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  EnsureComboBoxClass();
  return CWnd::Create("ComboBox", "", style, rect, parent, id);
}

void CComboBox::GetLBText(int index, CString& text) const {
  LRESULT len = ::SendMessage(m_hWnd, CB_GETLBTEXTLEN, static_cast<WPARAM>(index));
  if (len < 0) {
    text.Empty();
    return;
  }
  // One byte more for the terminator that CB_GETLBTEXT writes, cut off again below.
  std::string buf(static_cast<size_t>(len) + 1, '\0');
  ::SendMessage(m_hWnd, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buf.data()));
  buf.resize(static_cast<size_t>(len));
  text = buf;
}

// Rows of an owner-drawn combo reach DrawItem and MeasureItem this way; result may be null.
BOOL CComboBox::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_DRAWITEM) {
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    if (result) *result = TRUE;
    return TRUE;
  }
  if (message == WM_MEASUREITEM) {
    MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam));
    if (result) *result = TRUE;
    return TRUE;
  }
  return CWnd::OnChildNotify(message, wParam, lParam, result);
}
