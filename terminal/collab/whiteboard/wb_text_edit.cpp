/*
 * Implements an edit box that sizes itself to its text and checks each typed character against
 * code page 936 and a byte limit. KeyFilter, installed on the inner Qt line edit by Create, sends
 * characters as WM_CHAR; WindowProc then adjusts the width and inserts, erases or tells the parent
 * about Enter. Text is held as UTF-8 in the control, while lengths and limits count code page 936
 * bytes. Font and colours may be set before the window exists and take effect once it does.
 */
#include "wb_text_edit.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>
#include <cstring>

#include "text_cp936.h"

// Turns what the user types into the editor's Qt line edit into WM_CHAR messages of the editor,
// so typed keys and posted characters take the same way (sizing, the code page 936 check, Enter).
// The key first goes to PreTranslateMessage as WM_KEYDOWN, where the view takes the arrows.
class CWBTextEdit::KeyFilter : public QObject {
 public:
  KeyFilter(HWND hwnd, QObject* parent) : QObject(parent), m_hwnd(hwnd) {}

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      MSG msg{};
      msg.hwnd = m_hwnd;
      msg.message = WM_KEYDOWN;
      msg.wParam = QtKeyToVk(key->key());
      msg.lParam = 1;
      // A key without a virtual key code skips this step. True means the key was used up and must
      // not be typed as well.
      if (msg.wParam && AfxPreTranslateInput(&msg)) return true;
      // Handling the key may have destroyed the editor, so nothing more may be sent to it.
      if (!IsWindow(m_hwnd)) return true;
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) return Char(13);
      if (key->key() == Qt::Key_Backspace) return Char(8);
      // Ctrl and Alt combinations stay with the line edit.
      if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
      QList<char32_t> printable;
      for (char32_t c : key->text().toUcs4())
        if (c >= 32 && c != 127) printable.append(c);
      // Keys without a character (arrows, Delete, Home, Tab) keep the line edit's own handling.
      if (printable.isEmpty()) return false;
      for (char32_t c : printable) Char(c);
      return true;
    }
    if (event->type() == QEvent::InputMethod) {
      auto* im = static_cast<QInputMethodEvent*>(event);
      // Only committed text is typed; a composition still in progress inserts nothing.
      for (char32_t c : im->commitString().toUcs4())
        if (c >= 32 && c != 127) Char(c);
      return true;
    }
    return false;
  }

 private:
  bool Char(char32_t c) {
    ::SendMessage(m_hwnd, WM_CHAR, static_cast<WPARAM>(c), 1);
    // Always true, so eventFilter can return it directly to mark the key as consumed.
    return true;
  }
  HWND m_hwnd;
};

namespace {

std::string Utf8Of(char32_t c) {
  const QString s = QString::fromUcs4(&c, 1);
  const QByteArray b = s.toUtf8();
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}

}  // namespace

CWBTextEdit::CWBTextEdit() {
  m_logFont.lfHeight = -15;
  m_logFont.lfWeight = 400;
  m_logFont.lfPitchAndFamily = 0x30;
  std::strcpy(m_logFont.lfFaceName, "宋体");
}

CWBTextEdit::~CWBTextEdit() {
  // Done here because the object is still a CWBTextEdit; from a base destructor the PostNcDestroy
  // override would no longer be called.
  if (m_hWnd) DestroyWindow();
}

BOOL CWBTextEdit::Create(POINT point, CWnd* parent, UINT id) {
  if (!CEdit::Create(WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, CRect(point.x, point.y, point.x + 1, point.y + 1), parent,
                     id))
    return FALSE;
  InstallKeyFilter();
  // A font set before Create was only stored; with a window present this call builds it and
  // replaces the 1 x 1 size.
  SetLogFont(m_logFont);
  return TRUE;
}

void CWBTextEdit::InstallKeyFilter() {
  QWidget* host = GetWidget();
  if (!host) return;
  QLineEdit* line = host->findChild<QLineEdit*>();
  if (!line) return;
  // The line edit is the filter's QObject parent and deletes it.
  m_filter = new KeyFilter(m_hWnd, line);
  line->installEventFilter(m_filter);
}

void CWBTextEdit::PostNcDestroy() {
  m_filter = nullptr;  // went with the widget
  CEdit::PostNcDestroy();
}

void CWBTextEdit::SetTextColor(COLORREF color) {
  m_textColor = color;
  if (m_hWnd) Invalidate();
}

void CWBTextEdit::SetBkColor(COLORREF color) {
  m_bkColor = color;
  // The old brush has to go before the same object can take a new handle.
  m_bkBrush.DeleteObject();
  m_bkBrush.CreateSolidBrush(color);
  if (m_hWnd) Invalidate();
}

void CWBTextEdit::SetLogFont(const LOGFONT& font) {
  m_logFont = font;
  if (!m_hWnd) return;
  m_font.DeleteObject();
  m_font.CreateFontIndirect(&m_logFont);
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_font.GetSafeHandle()), TRUE);
  FitWidth(1);
}

std::string CWBTextEdit::GetTextBytes() const {
  CString text;
  GetWindowText(text);
  return ToCp936Lossy(std::string(text));
}

CSize CWBTextEdit::MeasureCharBox() {
  CClientDC dc(this);
  // Until a font has been made, the DC's own font is measured.
  CFont* old = m_font.GetSafeHandle() ? dc.SelectObject(&m_font) : nullptr;
  CSize box = dc.GetTextExtent("A", 1);
  if (old) dc.SelectObject(old);
  return box;
}

CSize CWBTextEdit::GetCharBox() { return m_hWnd ? MeasureCharBox() : CSize(0, 0); }

void CWBTextEdit::FitWidth(int extra) {
  if (!m_hWnd) return;
  const CSize box = MeasureCharBox();
  const int64_t length = static_cast<int64_t>(GetTextBytes().size());
  // The length is in bytes, so a two-byte character takes two boxes. Three bytes, extra 1 and a
  // box 8 wide give 4 * 8 + 4 = 36 pixels. The 64-bit sum is capped at 32767 before it is
  // narrowed.
  const int64_t width = (length + extra) * box.cx + box.cx / 2;
  SetWindowPos(nullptr, 0, 0, static_cast<int>(std::min<int64_t>(width, 0x7FFF)), box.cy,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWBTextEdit::InsertCharacter(UINT ch) {
  std::string cp936;
  const std::string utf8 = Utf8Of(static_cast<char32_t>(ch));
  // A character code page 936 cannot hold would reach the text object as '?': refused.
  if (!Utf8ToCp936(utf8, cp936) || cp936.empty()) return;
  int start = 0, end = 0;
  GetSel(start, end);
  CString text;
  GetWindowText(text);
  const QString q = QString::fromUtf8(text.GetString());
  // The typed character replaces the selection, so only the text outside it counts towards the
  // limit. With 177 bytes of which two are selected, 175 remain and a two-byte character still
  // fits.
  const QString kept = q.left(std::min(start, end)) + q.mid(std::max(start, end));
  const std::string keptBytes = ToCp936Lossy(kept.toUtf8().toStdString());
  if (keptBytes.size() + cp936.size() > kMaxTextBytes) return;
  ReplaceSel(utf8.c_str());
}

void CWBTextEdit::EraseBeforeCaret() {
  int start = 0, end = 0;
  GetSel(start, end);
  if (start == end) {
    if (start == 0) return;
    // With no selection, the character before the caret is selected and then replaced by nothing:
    // a caret at 3 selects 2 to 3. An existing selection is simply removed.
    SetSel(start - 1, start);
  }
  ReplaceSel("");
}

LRESULT CWBTextEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CHAR) {
    const UINT ch = static_cast<UINT>(wParam);
    if (ch == 13) {
      // Posted rather than sent, so the parent acts after this handler has returned and may then
      // destroy the editor.
      if (CWnd* parent = GetParent()) parent->PostMessage(kEnterMessage, 0, 0);
      return 0;
    }
    if (ch == 8) {
      FitWidth(1);
      EraseBeforeCaret();
      return 0;
    }
    if (ch >= 32 && ch != 127) {
      // Widened before the insertion, so the extra box covers the new character. For a one-byte
      // character after three bytes, 3 + 2 boxes equal the 4 + 1 that the finished text needs.
      FitWidth(2);
      InsertCharacter(ch);
      return 0;
    }
    return CEdit::WindowProc(message, wParam, lParam);
  }
  return CEdit::WindowProc(message, wParam, lParam);
}

BOOL CWBTextEdit::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message != WM_CTLCOLOREDIT) return CEdit::OnChildNotify(message, wParam, lParam, result);
  if (CDC* dc = CDC::FromHandle(reinterpret_cast<HDC>(wParam))) {
    dc->SetTextColor(m_textColor);
    dc->SetBkColor(m_bkColor);
  }
  // Covers an editor whose SetBkColor was never called. The brush stays owned by the member, since
  // the caller paints with it after this returns.
  if (!m_bkBrush.GetSafeHandle()) m_bkBrush.CreateSolidBrush(m_bkColor);
  if (result) *result = reinterpret_cast<LRESULT>(m_bkBrush.GetSafeHandle());
  return TRUE;
}
