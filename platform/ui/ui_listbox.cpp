/*
 * Implements the "ListBox" window class over a vector of rows, and the CListBox wrapper that
 * reaches it by messages. Proc turns messages into changes of the rows, the selection or the first
 * visible row; added, deleted or cleared rows go through Changed, which limits the scroll position
 * again and repaints. Paint draws from that state, either itself or by asking the parent row by
 * row. The parent may destroy the list while it answers a message, so code that goes on after such
 * a call checks the window handle first.
 */
#include "ui_listbox.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ui_control_util.h"
#include "ui_dc.h"
#include "ui_gdi.h"
#include "ui_nc_scrollbars.h"

namespace {

constexpr int kWheelRows = 3;  // rows per wheel notch
constexpr int kTextInset = 2;  // text inset from a row's left edge

// A single-selection list: the one index m_sel is the whole selection, and LB_GETSEL merely
// compares with it.
class ListBoxProc : public CWindowClassProc {
 public:
  // True reports the message as handled with *r as its result. The result starts at 0, so cases
  // that do not set it answer 0; false leaves the message to further handling.
  bool Proc(CWnd* w, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) override {
    *r = 0;
    switch (m) {
      case WM_CREATE: Measure(w); return false;
      case WM_SIZE: UpdateScrollBar(w); return false;
      case WM_SETFONT:
        m_font = reinterpret_cast<HFONT>(wp);
        if (LOWORD(static_cast<DWORD>(lp))) w->Invalidate();
        return true;
      case WM_GETFONT: *r = reinterpret_cast<LRESULT>(m_font); return true;
      case WM_GETDLGCODE: *r = DLGC_WANTARROWS | DLGC_WANTCHARS; return true;
      // Paint fills the whole client area itself, so nothing needs erasing beforehand.
      case WM_ERASEBKGND: *r = TRUE; return true;
      case WM_PAINT: Paint(w); return true;
      case WM_NCPAINT: m_bars.PaintNonClient(w); return true;
      case WM_SETFOCUS: case WM_KILLFOCUS:
        m_focused = m == WM_SETFOCUS;
        // The caret row shows the focus rectangle and so changes with the focus. The notification
        // comes last because the parent may destroy the list in reply.
        InvalidateRow(w, m_caret);
        Notify(w, m_focused ? LBN_SETFOCUS : LBN_KILLFOCUS);
        return true;
      case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: ButtonDown(w, CPoint(lp), m == WM_LBUTTONDBLCLK); return true;
      case WM_LBUTTONUP: m_bars.ButtonUp(w, CPoint(lp)); return true;
      case WM_MOUSEMOVE: m_bars.MouseMove(w, CPoint(lp)); return true;
      case WM_CAPTURECHANGED: m_bars.CaptureChanged(w); return false;
      case WM_TIMER: return m_bars.Timer(w, wp);
      case WM_NCLBUTTONDOWN: case WM_NCLBUTTONDBLCLK:
        if (wp != static_cast<WPARAM>(HTVSCROLL)) return false;
        m_bars.Press(w, true, CPoint(GET_X_LPARAM(lp), GET_Y_LPARAM(lp)));
        return true;
      case WM_MOUSEWHEEL: {
        int delta = GET_WHEEL_DELTA_WPARAM(wp);
        // With WHEEL_DELTA at 120, a delta of 120 gives -3 rows (up) and -240 gives 6 (down).
        int rows = -delta * kWheelRows / static_cast<int>(WHEEL_DELTA);
        // A fine wheel step would round to nothing: a delta of 30 gives -90 / 120 = 0. It still
        // moves one row.
        if (rows == 0 && delta != 0) rows = delta > 0 ? -1 : 1;
        ScrollTo(w, m_top + rows);
        return true;
      }
      case WM_VSCROLL: VScroll(w, LOWORD(static_cast<DWORD>(wp)), HIWORD(static_cast<DWORD>(wp))); return true;
      case WM_KEYDOWN: return KeyDown(w, static_cast<UINT>(wp));

      case LB_ADDSTRING: *r = Insert(w, -1, lp); return true;
      case LB_INSERTSTRING: *r = Insert(w, static_cast<int>(wp), lp); return true;
      case LB_DELETESTRING: *r = Delete(w, static_cast<int>(wp)); return true;
      case LB_RESETCONTENT:
        m_items.clear();
        m_sel = m_caret = -1;
        m_top = 0;
        Changed(w);
        return true;
      case LB_GETCOUNT: *r = Count(); return true;
      case LB_GETCURSEL: *r = m_sel; return true;
      case LB_GETSEL: *r = Valid(static_cast<int>(wp)) ? (static_cast<int>(wp) == m_sel) : LB_ERR; return true;
      case LB_SETCURSEL: {
        int i = static_cast<int>(wp);
        int old = m_sel;
        // An index out of range clears the selection and answers LB_ERR, but the caret stays where
        // it was. No LBN_SELCHANGE is sent, as that belongs to the user's own choices in
        // UserSelect.
        m_sel = Valid(i) ? i : -1;
        if (Valid(i)) m_caret = i;
        InvalidateRow(w, old);
        InvalidateRow(w, m_sel);
        if (Valid(i)) EnsureVisible(w, i);
        *r = Valid(i) ? i : LB_ERR;
        return true;
      }
      case LB_GETITEMDATA: *r = Valid(static_cast<int>(wp)) ? static_cast<LRESULT>(Item(wp).data) : LB_ERR; return true;
      case LB_SETITEMDATA:
        if (!Valid(static_cast<int>(wp))) { *r = LB_ERR; return true; }
        Item(wp).data = static_cast<uintptr_t>(lp);
        InvalidateRow(w, static_cast<int>(wp));
        return true;
      case LB_GETTEXTLEN:
        if (!Valid(static_cast<int>(wp))) *r = LB_ERR;
        else *r = HasStrings(w) ? static_cast<LRESULT>(Item(wp).text.size()) : static_cast<LRESULT>(sizeof(uintptr_t));
        return true;
      case LB_GETTEXT: {
        // The caller's buffer holds LB_GETTEXTLEN + 1 bytes, as the message's contract says.
        if (!Valid(static_cast<int>(wp)) || !lp) { *r = LB_ERR; return true; }
        if (HasStrings(w)) {
          const std::string& t = Item(wp).text;
          // The terminating zero is copied too, hence the + 1. A list without strings gets the raw
          // bytes of the item data instead, with no terminator.
          std::memcpy(reinterpret_cast<char*>(lp), t.c_str(), t.size() + 1);
          *r = static_cast<LRESULT>(t.size());
        } else {
          uintptr_t data = Item(wp).data;
          std::memcpy(reinterpret_cast<void*>(lp), &data, sizeof data);
          *r = sizeof data;
        }
        return true;
      }
      case LB_FINDSTRING: case LB_FINDSTRINGEXACT: *r = Find(w, static_cast<int>(wp), lp, m == LB_FINDSTRINGEXACT); return true;
      case LB_SELECTSTRING: {
        int i = Find(w, static_cast<int>(wp), lp, false);
        // Going through LB_SETCURSEL moves the caret and scrolls the row into view as well. When
        // nothing matches, the old selection stays.
        if (i >= 0) w->SendMessage(LB_SETCURSEL, static_cast<WPARAM>(i));
        *r = i;
        return true;
      }
      case LB_GETITEMRECT: {
        auto* out = reinterpret_cast<RECT*>(lp);
        if (!out || !Valid(static_cast<int>(wp))) { *r = LB_ERR; return true; }
        *out = RowRect(w, static_cast<int>(wp));
        return true;
      }
      case LB_ITEMFROMPOINT: *r = ItemFromPoint(w, CPoint(GET_X_LPARAM(lp), GET_Y_LPARAM(lp))); return true;
      case LB_SETITEMHEIGHT: {
        int h = LOWORD(static_cast<DWORD>(lp));
        // The lower bound keeps divisions by the row height valid; Measure holds the owner's
        // answer to the same range.
        if (h < 1 || h > 255) { *r = LB_ERR; return true; }
        m_itemHeight = h;
        Changed(w);
        return true;
      }
      case LB_GETITEMHEIGHT: *r = m_itemHeight; return true;
      case LB_GETTOPINDEX: *r = m_top; return true;
      case LB_SETTOPINDEX:
        // Index 0 is accepted for an empty list. ScrollTo may stop earlier than asked: with 10
        // rows and 4 to a page, asking for 8 gives 6.
        if (!Valid(static_cast<int>(wp)) && !(wp == 0 && Count() == 0)) { *r = LB_ERR; return true; }
        ScrollTo(w, static_cast<int>(wp));
        return true;
      default: return false;
    }
  }

 private:
  // In a list without strings the value passed to LB_ADDSTRING lands in data and text stays empty.
  struct Row {
    std::string text;
    uintptr_t data = 0;
  };

  int Count() const { return static_cast<int>(m_items.size()); }
  bool Valid(int i) const { return i >= 0 && i < Count(); }
  // Does no range check; callers test Valid first.
  Row& Item(WPARAM i) { return m_items[static_cast<size_t>(i)]; }
  static bool OwnerDraw(CWnd* w) { return (w->GetStyle() & LBS_OWNERDRAWFIXED) != 0; }
  // An owner-drawn list without LBS_HASSTRINGS keeps item data only.
  static bool HasStrings(CWnd* w) { return !OwnerDraw(w) || (w->GetStyle() & LBS_HASSTRINGS); }

  // The row height: the font's cell height, then the owner's answer for owner-drawn rows.
  void Measure(CWnd* w) {
    CClientDC dc(w);
    SelectWindowFont(w, dc);
    TEXTMETRIC tm;
    // Without font metrics the height falls back to 16.
    m_itemHeight = dc.GetTextMetrics(&tm) ? std::max<int>(1, tm.tmHeight) : 16;
    if (!OwnerDraw(w)) return;
    CWnd* parent = w->GetParent();
    if (!parent) return;
    MEASUREITEMSTRUCT mis;
    mis.CtlType = ODT_LISTBOX;
    mis.CtlID = static_cast<UINT>(w->GetDlgCtrlID());
    mis.itemID = 0;
    // Filled in beforehand, so a parent that leaves the structure alone keeps the font's height.
    mis.itemHeight = static_cast<UINT>(m_itemHeight);
    CRect client;
    w->GetClientRect(&client);
    mis.itemWidth = static_cast<UINT>(std::max(0, static_cast<int>(client.Width())));
    HWND h = w->m_hWnd;
    parent->SendMessage(WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
    // The parent may have destroyed the window while answering, so neither the window nor this
    // object is touched after that.
    if (!IsWindow(h)) return;
    m_itemHeight = std::clamp(static_cast<int>(mis.itemHeight), 1, 255);
  }

  // Counts whole rows only: 100 pixels with 16-pixel rows give 6. A window lower than one row
  // gives 0, which callers that use it as a step raise to 1.
  int PerPage(CWnd* w) const {
    CRect client;
    w->GetClientRect(&client);
    return std::max(0, static_cast<int>(client.Height()) / std::max(1, m_itemHeight));
  }

  CRect RowRect(CWnd* w, int i) const {
    CRect client;
    w->GetClientRect(&client);
    // Rows above the first visible one get a negative top: with m_top 5 and height 16, row 3
    // starts at -32.
    int top = (i - m_top) * m_itemHeight;
    return CRect(0, top, client.right, top + m_itemHeight);
  }

  // Answers the nearest row in the low word and 1 in the high word when the point is not on a row.
  // With m_top 2 and height 16, y 40 gives 2 + 2 = row 4; if the list ends at row 3, the answer is
  // 3 with the flag set.
  LRESULT ItemFromPoint(CWnd* w, CPoint p) const {
    CRect client;
    w->GetClientRect(&client);
    bool outside = !client.PtInRect(p);
    if (Count() == 0) return MAKELRESULT(0, 1);
    // A negative y needs its own case, because division rounds toward zero: -5 / 16 is 0 and would
    // name the first visible row.
    int i = p.y < 0 ? m_top - 1 : m_top + p.y / std::max(1, m_itemHeight);
    if (i < 0) { i = 0; outside = true; }
    if (i >= Count()) { i = Count() - 1; outside = true; }
    return MAKELRESULT(i, outside ? 1 : 0);
  }

  LRESULT Insert(CWnd* w, int index, LPARAM lp) {
    Row row;
    if (HasStrings(w)) row.text = lp ? reinterpret_cast<const char*>(lp) : "";
    else row.data = static_cast<uintptr_t>(lp);
    // An index out of range appends, which is how LB_ADDSTRING uses -1.
    if (index < 0 || index > Count()) index = Count();
    m_items.insert(m_items.begin() + index, std::move(row));
    // Selection and caret follow their rows: with m_sel 2, inserting at 2 makes it 3, and
    // inserting at 3 leaves it. The value -1 is below any index and stays.
    if (m_sel >= index) ++m_sel;
    if (m_caret >= index) ++m_caret;
    Changed(w);
    return index;
  }

  LRESULT Delete(CWnd* w, int index) {
    if (!Valid(index)) return LB_ERR;
    m_items.erase(m_items.begin() + index);
    // Deleting the selected row leaves nothing selected, and the parent is not notified.
    if (m_sel == index) m_sel = -1;
    else if (m_sel > index) --m_sel;
    // Once the last row is gone this gives -1, the value for no caret.
    if (m_caret >= Count()) m_caret = Count() - 1;
    Changed(w);
    return Count();
  }

  // Looks at the rows after start, wraps round and tries start itself last: with 5 rows and start
  // 3 the order is 4, 0, 1, 2, 3. A start out of range, such as -1, begins at row 0. Letter case
  // is ignored, and without exact a matching beginning is enough, so an empty text matches the
  // first row tried.
  int Find(CWnd* w, int start, LPARAM lp, bool exact) const {
    int n = Count();
    if (n == 0) return LB_ERR;
    bool strings = HasStrings(w);
    std::string wanted = strings && lp ? reinterpret_cast<const char*>(lp) : "";
    int from = start < 0 || start >= n ? 0 : start + 1;
    for (int k = 0; k < n; ++k) {
      int i = (from + k) % n;
      const Row& row = m_items[static_cast<size_t>(i)];
      if (!strings) {
        // Without strings, lp is itself the item data to look for, not a pointer to text.
        if (row.data == static_cast<uintptr_t>(lp)) return i;
      } else if (exact ? strcasecmp(row.text.c_str(), wanted.c_str()) == 0
                       : strncasecmp(row.text.c_str(), wanted.c_str(), wanted.size()) == 0) {
        return i;
      }
    }
    return LB_ERR;
  }

  void Changed(CWnd* w) {
    m_top = std::clamp(m_top, 0, std::max(0, Count() - PerPage(w)));
    UpdateScrollBar(w);
    w->Invalidate();
  }

  void UpdateScrollBar(CWnd* w) {
    // The bar exists only while the rows do not all fit; the WS_VSCROLL style bit records whether
    // it is there.
    bool need = Count() > PerPage(w);
    bool has = (w->GetStyle() & WS_VSCROLL) != 0;
    if (need != has) {
      w->ModifyStyle(need ? 0 : WS_VSCROLL, need ? WS_VSCROLL : 0, SWP_FRAMECHANGED);
      w->Invalidate();
    }
    // WM_SIZE comes here without passing through Changed, so the limit is applied here too: a
    // taller window fits more rows and lowers the last allowed top row.
    m_top = std::clamp(m_top, 0, std::max(0, Count() - PerPage(w)));
    if (w->IsWindowVisible() && (w->GetStyle() & WS_VSCROLL)) m_bars.PaintNonClient(w);
  }

  void ScrollTo(CWnd* w, int top) {
    top = std::clamp(top, 0, std::max(0, Count() - PerPage(w)));
    if (top == m_top) return;
    m_top = top;
    w->Invalidate();
    if (w->IsWindowVisible()) m_bars.PaintNonClient(w);
  }

  void EnsureVisible(CWnd* w, int i) {
    // At least 1, so that in a window lower than one row the second branch puts row i itself on
    // top. With 4 rows to a page and m_top 0, row 6 gives a top of 3, showing rows 3 to 6.
    int perPage = std::max(1, PerPage(w));
    if (i < m_top) ScrollTo(w, i);
    else if (i >= m_top + perPage) ScrollTo(w, i - perPage + 1);
  }

  void VScroll(CWnd* w, UINT code, UINT pos) {
    std::optional<int> top = RowForScrollCode(code, pos, m_top, std::max(1, PerPage(w)), Count());
    if (!top) return;
    ScrollTo(w, *top);
  }

  void InvalidateRow(CWnd* w, int i) {
    // Accepts -1, so callers can pass an old selection or caret without testing it.
    if (!Valid(i)) return;
    CRect r = RowRect(w, i);
    w->InvalidateRect(&r, TRUE);
  }

  void Notify(CWnd* w, UINT code) {
    if (w->GetStyle() & LBS_NOTIFY) NotifyParentCommand(w->m_hWnd, code);
  }

  // Selects a row as the user did: repaint, keep it in view, LBN_SELCHANGE. The parent may destroy
  // the list while it hears of it, so nothing of this object is touched after the notification.
  void UserSelect(CWnd* w, int i) {
    int old = m_sel;
    // Set before the parent is told, so LB_GETCURSEL asked from its handler answers the new row.
    m_sel = m_caret = i;
    InvalidateRow(w, old);
    InvalidateRow(w, i);
    EnsureVisible(w, i);
    Notify(w, LBN_SELCHANGE);
  }

  void ButtonDown(CWnd* w, CPoint p, bool dbl) {
    HWND h = w->m_hWnd;
    w->SetFocus();
    // Taking the focus already notifies the parent, which may destroy the list; the handle was
    // saved above to test for that.
    if (!IsWindow(h)) return;
    LRESULT hit = ItemFromPoint(w, p);
    // A click below the last row, or in an empty list, takes the focus but keeps the selection.
    if (HIWORD(static_cast<DWORD>(hit)) || Count() == 0) return;
    int i = LOWORD(static_cast<DWORD>(hit));
    // A double click also selects the row under it when the first click did not.
    if (!dbl || i != m_sel) UserSelect(w, i);
    // UserSelect may have ended this object, so only local values are read here, and the list is
    // looked up again from its handle.
    if (!dbl || !IsWindow(h)) return;
    if (CWnd* list = CWnd::FromHandle(h)) Notify(list, LBN_DBLCLK);
  }

  bool KeyDown(CWnd* w, UINT key) {
    int n = Count();
    if (n == 0) return false;
    int page = std::max(1, PerPage(w));
    // Moves count from the selection, or from the caret when nothing is selected. With neither,
    // the up and down keys pick row 0.
    int from = m_sel >= 0 ? m_sel : m_caret;
    int i;
    switch (key) {
      case VK_UP: i = from < 0 ? 0 : from - 1; break;
      case VK_DOWN: i = from < 0 ? 0 : from + 1; break;
      // A page step keeps one row of overlap: with 6 rows to a page, paging down from row 10 goes
      // to 15.
      case VK_PRIOR: i = from - page + 1; break;
      case VK_NEXT: i = from + page - 1; break;
      case VK_HOME: i = 0; break;
      case VK_END: i = n - 1; break;
      default: return false;
    }
    i = std::clamp(i, 0, n - 1);
    // At either end the limited index equals the selection, so holding a key down there sends no
    // further LBN_SELCHANGE.
    if (i != m_sel) UserSelect(w, i);
    return true;
  }

  void Paint(CWnd* w) {
    CPaintDC dc(w);
    CRect client;
    w->GetClientRect(&client);
    HWND h = w->m_hWnd;
    SelectWindowFont(w, dc);
    CWnd* parent = w->GetParent();
    // The parent gets the device context and may set its colours while choosing the brush, which
    // is why the text colour is read only afterwards.
    HBRUSH brush = parent ? reinterpret_cast<HBRUSH>(parent->SendMessage(
                                WM_CTLCOLORLISTBOX, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), reinterpret_cast<LPARAM>(h)))
                          : nullptr;
    if (!IsWindow(h)) return;
    dc.FillRect(&client, CBrush::FromHandle(GdiIsValid(brush) ? brush : GetSysColorBrush(COLOR_WINDOW)));
    COLORREF text = dc.GetTextColor();
    bool owner = OwnerDraw(w);
    UINT id = static_cast<UINT>(w->GetDlgCtrlID());
    bool enabled = w->IsWindowEnabled();
    // Count is read on each round, as the parent may change the rows while it draws one. The loop
    // ends at the first row starting below the client area, so a row cut off by the bottom edge is
    // still drawn.
    for (int i = m_top; i < Count(); ++i) {
      CRect row = RowRect(w, i);
      if (row.top >= client.bottom) break;
      bool selected = i == m_sel;
      if (owner) {
        DRAWITEMSTRUCT dis;
        dis.CtlType = ODT_LISTBOX;
        dis.CtlID = id;
        dis.itemID = static_cast<UINT>(i);
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = (selected ? ODS_SELECTED : 0) | (m_focused && i == m_caret ? ODS_FOCUS : 0) |
                        (enabled ? 0 : ODS_DISABLED);
        dis.hwndItem = h;
        dis.hDC = dc.GetSafeHdc();
        dis.rcItem = row;
        dis.itemData = m_items[static_cast<size_t>(i)].data;
        if (parent) parent->SendMessage(WM_DRAWITEM, id, reinterpret_cast<LPARAM>(&dis));
        // The parent may destroy the window while drawing a row; the loop must not touch the rows
        // after that.
        if (!IsWindow(h)) return;
        continue;
      }
      if (selected) dc.FillSolidRect(&row, GetSysColor(COLOR_HIGHLIGHT));
      dc.SetBkMode(TRANSPARENT);
      // Selection goes before the disabled state: a selected row keeps the highlight text colour
      // even in a disabled list.
      dc.SetTextColor(selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : enabled ? text : GetSysColor(COLOR_GRAYTEXT));
      CRect tr = row;
      tr.left += kTextInset;
      // DT_NOPREFIX draws an ampersand as it is instead of underlining the next letter.
      dc.DrawText(m_items[static_cast<size_t>(i)].text.c_str(), -1, &tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      if (m_focused && i == m_caret) dc.DrawFocusRect(&row);
    }
  }

  std::vector<Row> m_items;
  HFONT m_font = nullptr;
  int m_itemHeight = 16;
  int m_top = 0;
  int m_sel = -1;
  // The row with the focus rectangle, or -1. It usually equals m_sel but survives when the
  // selection is cleared.
  int m_caret = -1;
  bool m_focused = false;
  // The scroll bars ask for position, page and count through this function and so see the current
  // values. It captures this, so the object must stay at its address.
  CNcScrollBars m_bars{[this](CWnd* w, bool) { return NcScrollMetrics{m_top, PerPage(w), Count()}; }};
};

}  // namespace

void EnsureListBoxClass() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterWindowClass("ListBox", CS_DBLCLKS, &MakeClassProc<ListBoxProc>, GetSysColorBrush(COLOR_WINDOW));
}

BOOL CListBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  EnsureListBoxClass();
  return CWnd::Create("ListBox", "", style, rect, parent, id);
}

UINT CListBox::ItemFromPoint(CPoint pt, BOOL& outside) const {
  // Each coordinate travels in 16 bits, and the receiving side restores the sign, so a point above
  // or left of the list survives: -5 arrives as -5.
  DWORD r = static_cast<DWORD>(::SendMessage(m_hWnd, LB_ITEMFROMPOINT, 0, MAKELPARAM(pt.x, pt.y)));
  outside = HIWORD(r) ? TRUE : FALSE;
  return LOWORD(r);
}

void CListBox::GetText(int index, CString& text) const {
  int len = GetTextLen(index);
  if (len == LB_ERR) {
    text = "";
    return;
  }
  // The extra byte takes the terminating zero written by LB_GETTEXT, and the resize below cuts it
  // off again. For a list without strings the text becomes the raw bytes of the item data.
  std::string buf(static_cast<size_t>(std::max<int>(len, static_cast<int>(sizeof(uintptr_t)))) + 1, '\0');
  ::SendMessage(m_hWnd, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buf.data()));
  buf.resize(static_cast<size_t>(len));
  text = buf;
}

// Takes the owner-draw messages on the list's own side, so a derived class can draw and measure
// rows by overriding DrawItem and MeasureItem. TRUE marks them as answered; the rest goes to the
// base class.
BOOL CListBox::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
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
