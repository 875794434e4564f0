// The edit control class ("Edit", over a QLineEdit or QPlainTextEdit) and CEdit.
#include "ui_controls.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QTextBlock>

#include "ui_control_util.h"
#include "ui_dialog.h"
#include "ui_gdi.h"
#include "ui_icon.h"

namespace {

// ---- Edit -------------------------------------------------------------------------------------

class EditProc : public CWindowClassProc, public QObject {
 public:
  // ES_MULTILINE decides which editor is made. Exactly one of m_line and m_multi is set from here
  // on, and the other methods choose their branch by testing m_line.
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
      // Qt applies a validator to typed and inserted text but not to setText, so WM_SETTEXT can
      // still store something other than digits.
      if (style & ES_NUMBER) e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
      if (style & ES_CENTER) e->setAlignment(Qt::AlignCenter);
      else if (style & ES_RIGHT) e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      QObject::connect(e, &QLineEdit::textChanged, this, [this] { Changed(); });
      m_line = e;
    }
    Editor()->setFocusPolicy(Qt::StrongFocus);
    // Both widgets are watched: the host for size and visibility, which place the editor, and the
    // editor for painting, keys and focus.
    Editor()->installEventFilter(this);
    widget->installEventFilter(this);
    widget->setFocusProxy(Editor());
    Editor()->show();
  }

  bool eventFilter(QObject* obj, QEvent* e) override {
    if (obj == m_host && (e->type() == QEvent::Resize || e->type() == QEvent::Show)) Place();
    if (obj == Editor()) {
      if (e->type() == QEvent::Paint) ApplyParentColors();
      // A key taken by pre-translation stops here, so the Qt editor does not also act on it.
      if (PreTranslateWrappedKey(m_hwnd, e)) return true;
      if (e->type() == QEvent::FocusIn) {
        // A click gives the Qt editor focus without the layer knowing, so the layer's focus is
        // made to follow. The comparison keeps a focus change that began in the layer from being
        // started a second time.
        if (::GetFocus() != m_hwnd && IsWindow(m_hwnd)) ::SetFocus(m_hwnd);
      }
    }
    return false;
  }

  // True means the message is answered and the result is in *r. False is also returned by cases
  // that have already updated the editor, such as WM_SETFONT and WM_SIZE, and *r is then left
  // untouched.
  bool Proc(CWnd* w, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) override {
    switch (m) {
      case WM_GETDLGCODE:
        *r = EditDialogCode(w);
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
        // Lengths here and in WM_GETTEXTLENGTH are UTF-8 bytes, not characters: "né" counts as 3.
        // The result is measured in the buffer after copying, so it reports what was stored, not
        // the full length of a text that was cut.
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
        // Selection positions count QString units, unlike the byte lengths of WM_GETTEXT. In a
        // text of 5, (0, -1) selects 0 to 5, (2, 9) selects 2 to 5, and a start of -1 puts the
        // caret at 5 with nothing selected.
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
          // QLineEdit reports -1 as the selection start when nothing is selected, so the cursor
          // position stands for both ends.
          start = m_line->hasSelectedText() ? m_line->selectionStart() : m_line->cursorPosition();
          end = m_line->hasSelectedText() ? m_line->selectionEnd() : start;
        }
        // Either pointer may be null. The packed result has only 16 bits for each end, so
        // positions above 65535 come back whole only through the pointers.
        if (wp) *reinterpret_cast<DWORD*>(wp) = static_cast<DWORD>(start);
        if (lp) *reinterpret_cast<DWORD*>(lp) = static_cast<DWORD>(end);
        *r = MAKELRESULT(start, end);
        return true;
      }
      case EM_LIMITTEXT:
        // A limit of 0 means the default, which for QLineEdit is 32767.
        if (m_line) m_line->setMaxLength(wp ? static_cast<int>(wp) : 32767);
        *r = 0;
        return true;
      case EM_SETREADONLY:
        if (m_line) m_line->setReadOnly(wp != 0);
        else m_multi->setReadOnly(wp != 0);
        // The style bit must follow the editor's state, because ApplyParentColors reads it to
        // choose between the static and the edit colour message.
        w->ModifyStyle(wp ? 0 : ES_READONLY, wp ? ES_READONLY : 0);
        *r = TRUE;
        return true;
      case EM_REPLACESEL: {
        QString t = QString::fromUtf8(lp ? reinterpret_cast<const char*>(lp) : "");
        // Qt replaces the selected text, or inserts at the cursor when nothing is selected. The
        // resulting textChanged signal sends the notifications.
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
        NotifyParentCommand(w->m_hWnd, EN_SETFOCUS);
        return false;
      case WM_KILLFOCUS:
        NotifyParentCommand(w->m_hWnd, EN_KILLFOCUS);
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
  // Runs for typed text and for text set by the program, since Qt's textChanged covers both. A
  // parent's EN_UPDATE handler may destroy the edit, so the window is looked up again by handle
  // before EN_CHANGE is sent.
  void Changed() {
    CWnd* w = CWnd::FromHandle(m_hwnd);
    if (w) {
      NotifyParentCommand(w->m_hWnd, EN_UPDATE);
      if ((w = CWnd::FromHandle(m_hwnd))) NotifyParentCommand(w->m_hWnd, EN_CHANGE);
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
    // Sets the colour that stays in force if the parent's handler does not choose one; whatever it
    // leaves in the DC is read back after the call.
    dc.SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
    HBRUSH b = reinterpret_cast<HBRUSH>(parent->SendMessage(plain ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT,
                                                           reinterpret_cast<WPARAM>(dc.GetSafeHdc()),
                                                           reinterpret_cast<LPARAM>(m_hwnd)));
    // The handler may have destroyed the edit, or returned no brush or a patterned one. In these
    // cases the palette stays as it was.
    if (!IsWindow(m_hwnd) || !GdiIsValid(b) || b->style != BS_SOLID) return;
    QColor base(GetRValue(b->color), GetGValue(b->color), GetBValue(b->color));
    COLORREF t = dc.GetTextColor();
    QColor text(GetRValue(t), GetGValue(t), GetBValue(t));
    QPalette pal = Editor()->palette();
    // Setting a palette causes a repaint, and each paint comes back here. Without this test the
    // editor would go on repainting itself; with it, the second paint finds the same colours and
    // stops.
    if (pal.color(QPalette::Active, QPalette::Base) == base && pal.color(QPalette::Active, QPalette::Text) == text) return;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
      pal.setColor(group, QPalette::Base, base);
      pal.setColor(group, QPalette::Window, base);
      // Disabled text keeps the palette's own colour, so a disabled edit still looks disabled.
      if (group != QPalette::Disabled) pal.setColor(group, QPalette::Text, text);
    }
    Editor()->setPalette(pal);
  }

  HWND m_hwnd = nullptr;
  QWidget* m_host = nullptr;
  QLineEdit* m_line = nullptr;
  QPlainTextEdit* m_multi = nullptr;
};

}  // namespace

void EnsureEditClass() {
  RegisterWindowClass("Edit", CS_DBLCLKS | CS_PARENTDC, &MakeClassProc<EditProc>, GetSysColorBrush(COLOR_WINDOW),
                      LoadCursor(nullptr, IDC_IBEAM));
}

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  // The window is created by class name, so "Edit" has to be registered first.
  EnsureStandardControlClasses();
  return CWnd::Create("Edit", "", style, rect, parent, id);
}

void CEdit::GetSel(int& start, int& end) const {
  // EM_GETSEL writes DWORDs through its pointers, hence the temporaries; they start at 0 in case
  // the message goes unanswered.
  DWORD s = 0, e = 0;
  ::SendMessage(m_hWnd, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
  start = static_cast<int>(s);
  end = static_cast<int>(e);
}
