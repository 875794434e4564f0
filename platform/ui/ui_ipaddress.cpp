/*
 * Builds the address control from four line edits laid over the window's client area, and lets
 * CIPAddressCtrl reach them by messages. Attach creates the fields, the event filter ties their
 * keys and focus to the window handle, and Proc answers the address messages. The fields' text is
 * the only record of the address, so reading and writing go straight to it. The window class must
 * be registered before a window is created, which Create sees to.
 */
#include "ui_ipaddress.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <array>

#include "ui_control_util.h"
#include "ui_controls.h"
#include "ui_gdi.h"

namespace {

// The QObject base lets the object act as event filter and as context of the connections, which Qt
// drops when it is destroyed.
class IPAddressProc : public CWindowClassProc, public QObject {
 public:
  void Attach(CWnd* w, QWidget* widget) override {
    m_hwnd = w->m_hWnd;
    m_host = widget;
    m_row = new QWidget(widget);
    m_row->setAutoFillBackground(true);
    QPalette pal = m_row->palette();
    pal.setColor(QPalette::Window, Qt::white);
    m_row->setPalette(pal);
    auto* layout = new QHBoxLayout(m_row);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(0);
    for (size_t i = 0; i < m_fields.size(); ++i) {
      auto* f = new QLineEdit(m_row);
      f->setFrame(false);
      f->setAlignment(Qt::AlignCenter);
      f->setMaxLength(3);
      // With digits only, toInt cannot fail on typed text. Values such as 300 still pass here and
      // are cut down later by Clamp.
      f->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), f));
      f->installEventFilter(this);
      // textEdited reports the user's edits only, so setText from IPM_SETADDRESS or Clamp does not
      // move the focus.
      QObject::connect(f, &QLineEdit::textEdited, this, [this, i](const QString& t) {
        if (t.size() == 3 && i + 1 < m_fields.size()) Focus(i + 1);
      });
      // textChanged also reports changes made by code, so one IPM_SETADDRESS can send the parent
      // up to four EN_CHANGE.
      QObject::connect(f, &QLineEdit::textChanged, this, [this] { NotifyParentCommand(m_hwnd, EN_CHANGE); });
      QObject::connect(f, &QLineEdit::editingFinished, this, [this, i] { Clamp(i); });
      layout->addWidget(f, 1);
      if (i + 1 < m_fields.size()) layout->addWidget(new QLabel(QStringLiteral("."), m_row));
      m_fields[i] = f;
    }
    widget->installEventFilter(this);
    widget->setFocusProxy(m_fields[0]);
    m_row->show();
  }

  bool eventFilter(QObject* obj, QEvent* e) override {
    if (obj == m_host && (e->type() == QEvent::Resize || e->type() == QEvent::Show)) PlaceOverClientArea(m_hwnd, m_row);
    for (size_t i = 0; i < m_fields.size(); ++i) {
      if (obj != m_fields[i]) continue;
      if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // The dot is swallowed in any case. It moves on only from a filled field, so a second dot
        // typed right after the first does not skip an empty one.
        if (k->text() == QStringLiteral(".")) {
          if (i + 1 < m_fields.size() && !m_fields[i]->text().isEmpty()) Focus(i + 1);
          return true;
        }
        // Backspace at the very start has nothing to delete on its left, so it steps back to the
        // previous field and selects it whole.
        if (k->key() == Qt::Key_Backspace && m_fields[i]->cursorPosition() == 0 && i > 0) {
          Focus(i - 1);
          return true;
        }
      }
      if (PreTranslateWrappedKey(m_hwnd, e)) return true;
      // Brings the window-level focus along when a field gains the Qt focus; the comparison avoids
      // setting it again when the control already has it.
      if (e->type() == QEvent::FocusIn && ::GetFocus() != m_hwnd && IsWindow(m_hwnd)) ::SetFocus(m_hwnd);
    }
    return false;
  }

  bool Proc(CWnd*, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) override {
    switch (m) {
      case WM_GETDLGCODE:
        *r = DLGC_WANTCHARS | DLGC_WANTARROWS;
        return true;
      case IPM_CLEARADDRESS:
        for (QLineEdit* f : m_fields) f->clear();
        *r = 0;
        return true;
      case IPM_SETADDRESS: {
        const DWORD a = static_cast<DWORD>(lp);
        // Field 0 takes the top byte (shift 24) and field 3 the lowest: 0xC0A80001 shows as 192,
        // 168, 0, 1.
        for (size_t i = 0; i < m_fields.size(); ++i)
          m_fields[i]->setText(QString::number((a >> (8 * (3 - i))) & 0xFF));
        *r = TRUE;
        return true;
      }
      case IPM_GETADDRESS: {
        DWORD a = 0;
        int filled = 0;
        for (size_t i = 0; i < m_fields.size(); ++i) {
          // The field being typed in may not have been left yet, so it is limited here first: 300
          // reads as 255, and the shown text changes too.
          Clamp(i);
          if (m_fields[i]->text().isEmpty()) continue;
          ++filled;
          a |= static_cast<DWORD>(m_fields[i]->text().toInt()) << (8 * (3 - i));
        }
        if (lp) *reinterpret_cast<DWORD*>(lp) = a;
        *r = filled;
        return true;
      }
      case IPM_SETFOCUS:
        // An index past the last field falls back to the first.
        Focus(wp < m_fields.size() ? wp : 0);
        *r = 0;
        return true;
      case IPM_ISBLANK: {
        bool blank = true;
        for (QLineEdit* f : m_fields) blank = blank && f->text().isEmpty();
        *r = blank;
        return true;
      }
      case WM_SETFONT:
        if (GdiIsValid(reinterpret_cast<HFONT>(wp)))
          for (QLineEdit* f : m_fields) f->setFont(FontFromLogFont(reinterpret_cast<HFONT>(wp)->font));
        return false;
      case WM_ENABLE:
        m_row->setEnabled(wp != 0);
        return false;
      case WM_SIZE:
        PlaceOverClientArea(m_hwnd, m_row);
        return false;
      default:
        return false;
    }
  }

 private:
  void Focus(size_t i) {
    m_fields[i]->setFocus();
    m_fields[i]->selectAll();
  }
  void Clamp(size_t i) {
    const QString t = m_fields[i]->text();
    // An empty field stays empty rather than becoming 0, so the blank count and IPM_ISBLANK keep
    // working.
    if (!t.isEmpty() && t.toInt() > 255) m_fields[i]->setText(QStringLiteral("255"));
  }

  HWND m_hwnd = nullptr;
  QWidget* m_host = nullptr;
  QWidget* m_row = nullptr;
  std::array<QLineEdit*, 4> m_fields{};
};

}  // namespace

void EnsureIPAddressClass() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterWindowClass("SysIPAddress32", CS_DBLCLKS | CS_PARENTDC, &MakeClassProc<IPAddressProc>,
                      GetSysColorBrush(COLOR_WINDOW));
}

BOOL CIPAddressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  EnsureIPAddressClass();
  return CWnd::Create("SysIPAddress32", "", style, rect, parent, id);
}
