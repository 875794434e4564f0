#include "ui_richedit.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "ui_control_util.h"
#include "ui_controls.h"
#include "ui_gdi.h"
#include "ui_icon.h"

namespace {

QString FromWindowText(const char* utf8) {
  // "\r\n" and a lone "\r" are one line break, as the control stores them.
  QString t = QString::fromUtf8(utf8 ? utf8 : "");
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return t;
}

QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

class RichEditProc : public CWindowClassProc, public QObject {
 public:
  void Attach(CWnd* w, QWidget* widget) override {
    m_hwnd = w->m_hWnd;
    m_host = widget;
    m_edit = new QTextEdit(widget);
    m_edit->setAcceptRichText(false);
    m_edit->setFrameShape(QFrame::NoFrame);
    SetReadOnly(w->GetStyle() & ES_READONLY);
    m_edit->setLineWrapMode(QTextEdit::WidgetWidth);
    m_edit->setFocusPolicy(Qt::StrongFocus);
    m_edit->installEventFilter(this);
    m_edit->viewport()->installEventFilter(this);
    widget->installEventFilter(this);
    widget->setFocusProxy(m_edit);
    QObject::connect(m_edit->document(), &QTextDocument::contentsChange, this,
                     [this](int pos, int removed, int added) { Changed(pos, removed, added); });
    QObject::connect(m_edit, &QTextEdit::cursorPositionChanged, this, [this] {
      if (!m_settingCursor) m_logicalValid = false;
    });
    SetBackground(GetSysColor(COLOR_WINDOW));
    m_edit->show();
  }

  bool eventFilter(QObject* obj, QEvent* e) override {
    if (obj == m_host && (e->type() == QEvent::Resize || e->type() == QEvent::Show)) PlaceOverClientArea(m_hwnd, m_edit);
    if (obj == m_edit) {
      if (PreTranslateWrappedKey(m_hwnd, e)) return true;
      if (e->type() == QEvent::FocusIn && ::GetFocus() != m_hwnd && IsWindow(m_hwnd)) ::SetFocus(m_hwnd);
    }
    return false;
  }

  bool Proc(CWnd* w, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) override {
    switch (m) {
      case WM_GETDLGCODE:
        *r = EditDialogCode(w);
        return true;
      case WM_CREATE: {
        auto* cs = reinterpret_cast<LPCREATESTRUCT>(lp);
        if (cs && cs->lpszName && *cs->lpszName) m_edit->setPlainText(FromWindowText(cs->lpszName));
        return false;
      }
      case WM_SETTEXT:
        m_edit->setPlainText(FromWindowText(lp ? reinterpret_cast<const char*>(lp) : ""));
        *r = TRUE;
        return true;
      case WM_GETTEXT: {
        QByteArray t = WindowText();
        char* buf = reinterpret_cast<char*>(lp);
        if (!buf || wp == 0) { *r = 0; return true; }
        CopyTextBounded(buf, wp, std::string_view(t.constData(), static_cast<size_t>(t.size())));
        *r = static_cast<LRESULT>(std::strlen(buf));
        return true;
      }
      case WM_GETTEXTLENGTH:
        *r = WindowText().size();
        return true;
      case EM_SETSEL:
        SetSelection(static_cast<long>(static_cast<int>(wp)), static_cast<long>(lp));
        *r = 0;
        return true;
      case EM_EXSETSEL: {
        auto* cr = reinterpret_cast<const CHARRANGE*>(lp);
        if (cr) SetSelection(cr->cpMin, cr->cpMax);
        *r = Selection().second;
        return true;
      }
      case EM_GETSEL: {
        auto [start, end] = Selection();
        if (wp) *reinterpret_cast<DWORD*>(wp) = static_cast<DWORD>(start);
        if (lp) *reinterpret_cast<DWORD*>(lp) = static_cast<DWORD>(end);
        *r = MAKELRESULT(start, end);
        return true;
      }
      case EM_EXGETSEL: {
        auto* cr = reinterpret_cast<CHARRANGE*>(lp);
        if (cr) {
          auto [start, end] = Selection();
          cr->cpMin = start;
          cr->cpMax = end;
        }
        *r = 0;
        return true;
      }
      case EM_REPLACESEL: {
        QTextCursor c = LogicalCursor();
        c.insertText(FromWindowText(lp ? reinterpret_cast<const char*>(lp) : ""));
        ShowSelection(c.position(), c.position(), c.position());
        *r = 0;
        return true;
      }
      case EM_SETCHARFORMAT: {
        auto* cf = reinterpret_cast<const CHARFORMAT*>(lp);
        *r = cf ? ApplyFormat(*cf, wp) : FALSE;
        return true;
      }
      case EM_GETCHARFORMAT: {
        auto* cf = reinterpret_cast<CHARFORMAT*>(lp);
        *r = cf ? ReadFormat(*cf, wp) : 0;
        return true;
      }
      case EM_HIDESELECTION: {
        auto [start, end] = Selection();
        const long caret = Caret();
        m_hidden = wp != 0;
        ShowSelection(start, end, caret);
        *r = 0;
        return true;
      }
      case EM_LINESCROLL: {
        QScrollBar* bar = m_edit->verticalScrollBar();
        bar->setValue(bar->value() + static_cast<int>(lp) * m_edit->fontMetrics().lineSpacing());
        *r = TRUE;
        return true;
      }
      case EM_GETFIRSTVISIBLELINE: {
        // The line at the top of the view, below the document's margin.
        const int margin = static_cast<int>(m_edit->document()->documentMargin());
        QTextCursor c = m_edit->cursorForPosition(QPoint(margin, margin + 1));
        *r = c.block().blockNumber();
        return true;
      }
      case EM_SETBKGNDCOLOR: {
        COLORREF old = m_background;
        SetBackground(wp ? GetSysColor(COLOR_WINDOW) : static_cast<COLORREF>(lp));
        *r = static_cast<LRESULT>(old);
        return true;
      }
      case EM_SETREADONLY:
        SetReadOnly(wp != 0);
        w->ModifyStyle(wp ? 0 : ES_READONLY, wp ? ES_READONLY : 0);
        *r = TRUE;
        return true;
      case EM_LIMITTEXT:  // same as EM_SETLIMITTEXT
        m_limit = wp ? static_cast<long>(wp) : std::numeric_limits<long>::max();
        *r = 0;
        return true;
      case EM_EXLIMITTEXT:
        m_limit = lp > 0 ? static_cast<long>(lp) : std::numeric_limits<long>::max();
        *r = 0;
        return true;
      case EM_GETLIMITTEXT:
        *r = m_limit;
        return true;
      case EM_GETLINECOUNT:
        *r = m_edit->document()->blockCount();
        return true;
      case EM_GETTEXTLENGTHEX: {
        auto* gtl = reinterpret_cast<const GETTEXTLENGTHEX*>(wp);
        const bool crlf = gtl && (gtl->flags & GTL_USECRLF);
        *r = Length() + (crlf ? m_edit->document()->blockCount() - 1 : 0);
        return true;
      }
      case EM_EXLINEFROMCHAR: {
        const long index = std::clamp(static_cast<long>(lp), 0L, Length());
        *r = m_edit->document()->findBlock(static_cast<int>(index)).blockNumber();
        return true;
      }
      case EM_LINEINDEX: {
        int line = static_cast<int>(wp);
        if (line < 0) line = m_edit->document()->findBlock(static_cast<int>(Caret())).blockNumber();
        const QTextBlock block = m_edit->document()->findBlockByNumber(line);
        *r = block.isValid() ? block.position() : -1;
        return true;
      }
      case EM_GETMODIFY:
        *r = m_edit->document()->isModified();
        return true;
      case EM_SETMODIFY:
        m_edit->document()->setModified(wp != 0);
        *r = 0;
        return true;
      case WM_SETFONT:
        if (GdiIsValid(reinterpret_cast<HFONT>(wp))) m_edit->setFont(FontFromLogFont(reinterpret_cast<HFONT>(wp)->font));
        return false;
      case WM_ENABLE:
        m_edit->setEnabled(wp != 0);
        return false;
      case WM_SETFOCUS:
        NotifyParentCommand(m_hwnd, EN_SETFOCUS);
        return false;
      case WM_KILLFOCUS:
        NotifyParentCommand(m_hwnd, EN_KILLFOCUS);
        return false;
      case WM_SIZE:
        PlaceOverClientArea(m_hwnd, m_edit);
        return false;
      case WM_SETREDRAW:
        // While drawing is held the changes are collected and laid out once when it resumes (a
        // history appends each line as an insert and a colouring), and the selection is kept
        // here; then the widget shows the selection and scrolls its caret into view, as each
        // change would have.
        if (!wp && !m_held) {
          const auto [start, end] = Selection();
          const long caret = Caret();
          m_held = true;
          ShowSelection(start, end, caret);
          QTextCursor(m_edit->document()).beginEditBlock();
        } else if (wp && m_held) {
          const auto [start, end] = Selection();
          const long caret = Caret();
          QTextCursor(m_edit->document()).endEditBlock();
          m_held = false;
          ShowSelection(start, end, caret);
          m_edit->ensureCursorVisible();
        }
        return false;
      default:
        return false;
    }
  }

 private:
  long Length() const { return m_edit->document()->characterCount() - 1; }

  QByteArray WindowText() const {
    QString t = m_edit->toPlainText();
    t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return t.toUtf8();
  }

  // The selection as the messages see it: the widget's, or the one kept while it is hidden.
  std::pair<long, long> Selection() const {
    if (m_logicalValid) return m_logical;
    QTextCursor c = m_edit->textCursor();
    return {c.selectionStart(), c.selectionEnd()};
  }

  // The selection's caret: the end it was set to last.
  long Caret() const {
    if (!m_logicalValid) return m_edit->textCursor().position();
    return m_caretAtStart ? m_logical.first : m_logical.second;
  }

  QTextCursor LogicalCursor() const {
    auto [start, end] = Selection();
    QTextCursor c(m_edit->document());
    c.setPosition(static_cast<int>(start));
    c.setPosition(static_cast<int>(end), QTextCursor::KeepAnchor);
    return c;
  }

  // Makes [start, end) the selection with its caret at `caret` (one of its ends). The widget shows
  // it; while the selection is hidden only the caret shows and the selection is kept here. A
  // hidden selection puts no cursor over its range: a cursor set to a position measures the line
  // there and that line keeps its shaped glyphs until it is laid out again, which for a history
  // appended to line by line would be every line it holds. While drawing is held the widget's
  // cursor stays where it was.
  void ShowSelection(long start, long end, long caret) {
    if (start > end) std::swap(start, end);
    m_logical = {start, end};
    m_logicalValid = m_hidden || m_held;
    m_caretAtStart = caret == start && start != end;
    if (m_held) return;
    QTextCursor shown(m_edit->document());
    if (m_hidden) {
      shown.setPosition(static_cast<int>(caret));
    } else {
      shown.setPosition(static_cast<int>(caret == start ? end : start));
      shown.setPosition(static_cast<int>(caret), QTextCursor::KeepAnchor);
    }
    m_settingCursor = true;
    m_edit->setTextCursor(shown);
    m_settingCursor = false;
  }

  // Windows rules: a start of -1 removes the selection (caret at the end of the old one); an end
  // of -1 or past the text means the end.
  void SetSelection(long start, long end) {
    long len = Length();
    if (start < 0) {
      long caret = Selection().second;
      start = end = caret;
    }
    if (end < 0 || end > len) end = len;
    if (start > len) start = len;
    ShowSelection(start, end, end);
  }

  // Undo steps only where the user can edit: a read-only control is written by its program (a
  // history of messages), whose steps nobody could undo.
  void SetReadOnly(bool readOnly) {
    m_edit->setReadOnly(readOnly);
    m_edit->document()->setUndoRedoEnabled(!readOnly);
  }

  BOOL ApplyFormat(const CHARFORMAT& cf, WPARAM scope) {
    QTextCharFormat f;
    if (cf.dwMask & CFM_COLOR) {
      if (!(cf.dwEffects & CFE_AUTOCOLOR)) f.setForeground(ToQColor(cf.crTextColor));
    }
    if (cf.dwMask & CFM_BOLD) f.setFontWeight((cf.dwEffects & CFE_BOLD) ? QFont::Bold : QFont::Normal);
    if (cf.dwMask & CFM_ITALIC) f.setFontItalic(cf.dwEffects & CFE_ITALIC);
    if (cf.dwMask & CFM_UNDERLINE) f.setFontUnderline(cf.dwEffects & CFE_UNDERLINE);
    const bool autoColour = (cf.dwMask & CFM_COLOR) && (cf.dwEffects & CFE_AUTOCOLOR);
    auto apply = [&](const QTextCursor& c) {
      if (!autoColour) {
        QTextCursor m = c;
        m.mergeCharFormat(f);
        return;
      }
      // The automatic colour is no colour property at all: each run of the range keeps its own
      // format without its colour, with the rest of the change merged in.
      const int start = c.selectionStart(), end = c.selectionEnd();
      struct Run {
        int from, to;
        QTextCharFormat format;
      };
      std::vector<Run> runs;  // collected first: changing a run splits the fragments
      for (QTextBlock b = m_edit->document()->findBlock(start); b.isValid() && b.position() < end; b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
          QTextFragment frag = it.fragment();
          int from = std::max(start, frag.position()), to = std::min(end, frag.position() + frag.length());
          if (from >= to) continue;
          QTextCharFormat run = frag.charFormat();
          run.clearProperty(QTextFormat::ForegroundBrush);
          run.merge(f);
          runs.push_back({from, to, run});
        }
      }
      for (const Run& run : runs) {
        QTextCursor r(m_edit->document());
        r.setPosition(run.from);
        r.setPosition(run.to, QTextCursor::KeepAnchor);
        r.setCharFormat(run.format);
      }
    };
    if (scope & SCF_ALL) {
      QTextCursor c(m_edit->document());
      c.select(QTextCursor::Document);
      apply(c);
    } else if (scope & SCF_SELECTION) {
      QTextCursor c = LogicalCursor();
      if (c.hasSelection()) apply(c);
      else {
        // An empty selection: the format of what is typed next.
        m_edit->mergeCurrentCharFormat(f);
      }
    } else {
      m_edit->mergeCurrentCharFormat(f);
    }
    return TRUE;
  }

  // The format of the selection's first character (or at the caret). Over a longer selection an
  // attribute that is not the same for every character loses its mask bit, as callers that check
  // a whole run expect.
  DWORD ReadFormat(CHARFORMAT& cf, WPARAM scope) const {
    QTextCharFormat f;
    std::pair<long, long> range{0, 0};
    if (scope & SCF_SELECTION) {
      range = Selection();
      QTextCursor c(m_edit->document());
      c.setPosition(static_cast<int>(range.first));
      if (range.second > range.first) c.setPosition(static_cast<int>(range.first) + 1, QTextCursor::KeepAnchor);
      f = c.charFormat();
    } else {
      f = m_edit->currentCharFormat();
    }
    cf.dwMask = CFM_COLOR | CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE;
    DescribeFormat(f, cf.dwEffects, cf.crTextColor);
    const int start = static_cast<int>(range.first), end = static_cast<int>(range.second);
    for (QTextBlock b = m_edit->document()->findBlock(start); end > start + 1 && b.isValid() && b.position() < end;
         b = b.next()) {
      for (auto it = b.begin(); !it.atEnd(); ++it) {
        const QTextFragment frag = it.fragment();
        if (frag.position() + frag.length() <= start || frag.position() >= end) continue;
        DWORD effects = 0;
        COLORREF colour = 0;
        DescribeFormat(frag.charFormat(), effects, colour);
        const DWORD differ = effects ^ cf.dwEffects;
        if (differ & CFE_BOLD) cf.dwMask &= ~CFM_BOLD;
        if (differ & CFE_ITALIC) cf.dwMask &= ~CFM_ITALIC;
        if (differ & CFE_UNDERLINE) cf.dwMask &= ~CFM_UNDERLINE;
        if ((differ & CFE_AUTOCOLOR) || colour != cf.crTextColor) cf.dwMask &= ~CFM_COLOR;
      }
    }
    return cf.dwMask;
  }

  static void DescribeFormat(const QTextCharFormat& f, DWORD& effects, COLORREF& colour) {
    effects = 0;
    if (f.fontWeight() >= QFont::Bold) effects |= CFE_BOLD;
    if (f.fontItalic()) effects |= CFE_ITALIC;
    if (f.fontUnderline()) effects |= CFE_UNDERLINE;
    if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush) {
      QColor q = f.foreground().color();
      colour = RGB(q.red(), q.green(), q.blue());
    } else {
      effects |= CFE_AUTOCOLOR;
      colour = GetSysColor(COLOR_WINDOWTEXT);
    }
  }

  // Keeps the text within the limit: what an edit adds beyond it is taken out again, and the
  // parent hears EN_MAXTEXT; then EN_UPDATE and EN_CHANGE.
  void Changed(int pos, int, int added) {
    if (m_trimming) return;
    long over = Length() - m_limit;
    if (over > 0 && added > 0) {
      // The change's end, within the text (a whole new text reports one position more).
      const long end = std::min<long>(pos + added, Length());
      const long cut = std::min<long>(over, end - pos);
      m_trimming = true;
      QTextCursor c(m_edit->document());
      c.setPosition(static_cast<int>(end - cut));
      c.setPosition(static_cast<int>(end), QTextCursor::KeepAnchor);
      c.removeSelectedText();
      m_trimming = false;
      NotifyParentCommand(m_hwnd, EN_MAXTEXT);
    }
    if (!IsWindow(m_hwnd)) return;
    NotifyParentCommand(m_hwnd, EN_UPDATE);
    if (IsWindow(m_hwnd)) NotifyParentCommand(m_hwnd, EN_CHANGE);
  }

  void SetBackground(COLORREF color) {
    m_background = color;
    QPalette pal = m_edit->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
      pal.setColor(group, QPalette::Base, ToQColor(color));
      pal.setColor(group, QPalette::Window, ToQColor(color));
      if (group != QPalette::Disabled) pal.setColor(group, QPalette::Text, ToQColor(GetSysColor(COLOR_WINDOWTEXT)));
    }
    m_edit->setPalette(pal);
  }

  HWND m_hwnd = nullptr;
  QWidget* m_host = nullptr;
  QTextEdit* m_edit = nullptr;
  COLORREF m_background = 0;
  long m_limit = std::numeric_limits<long>::max();
  bool m_trimming = false;
  bool m_held = false;  // WM_SETREDRAW FALSE: the document's changes are one edit block
  bool m_hidden = false;
  bool m_settingCursor = false;
  bool m_caretAtStart = false;      // the selection's caret is at its start (it was set backwards)
  bool m_logicalValid = false;      // m_logical holds the selection (kept while it is hidden)
  std::pair<long, long> m_logical;  // start, end
};

}  // namespace

void EnsureRichEditClass() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterWindowClass("RichEdit20A", CS_DBLCLKS | CS_PARENTDC, &MakeClassProc<RichEditProc>,
                      GetSysColorBrush(COLOR_WINDOW), LoadCursor(nullptr, IDC_IBEAM));
}

BOOL CRichEditCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  EnsureRichEditClass();
  return CWnd::Create("RichEdit20A", "", style, rect, parent, id);
}
