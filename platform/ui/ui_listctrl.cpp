/*
 * Implements a list view window as a window procedure object, together with the CListCtrl methods
 * that turn calls into LVM_ messages for it. The procedure object holds the rows, the column
 * formats, the scroll position and the selection mark, while widths and display order live in a
 * child header window that is asked again whenever cells are placed. Changes to rows or columns
 * run through UpdateLayout, which settles header and scroll bars, before the window is invalidated
 * and Paint draws from the same geometry helpers that hit testing uses. Notifications run the
 * parent's code in the middle of a method, and that code may delete rows or destroy the list, so
 * methods keep the HWND in a local and test IsWindow and Valid before they go on using members.
 */
#include "ui_listctrl.h"

#include <strings.h>

#include <QString>
#include <algorithm>
#include <string>
#include <vector>

#include "ui_control_util.h"
#include "ui_dc.h"
#include "ui_dialog.h"
#include "ui_gdi.h"
#include "ui_imagelist.h"
#include "ui_listview_internal.h"
#include "ui_nc_scrollbars.h"

namespace {

constexpr int kCellPadding = 6;   // text inset from a cell's sides
constexpr int kHScrollLine = 8;   // pixels per horizontal line scroll
constexpr int kWheelRows = 3;     // rows per wheel notch
// Longest pause in milliseconds between two typed characters that still belong to one search; a
// gap of exactly 1000 continues it.
constexpr DWORD kTypeAheadMs = 1000;

// One column as the rows see it: its index (the sub-item it shows) and its horizontal extent in
// the list's client coordinates, in display order.
struct ColumnSpan {
  int index = 0;
  int left = 0;
  int right = 0;
};

// The object the layer keeps for a list's header until a caller subclasses it: owner-drawn
// columns it does not draw itself go on to the list's parent.
class CLayerHeader : public CHeaderCtrl {
 public:
  // Names the CWnd version directly, so whatever CHeaderCtrl does with a reflected message is
  // bypassed here.
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    return CWnd::OnChildNotify(message, wParam, lParam, result);
  }
};

// State and behaviour of one list window. Column index is the common key: the header's items,
// m_columns and each row's texts are all addressed by it, so inserting or deleting a column has to
// keep the three in step.
class ListProc : public CWindowClassProc {
 public:
  // Returns true when the message is finished and *r is its result, false to let the default
  // handling run. Since *r starts at 0, a case that returns early without setting it answers 0.
  bool Proc(CWnd* w, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) override {
    *r = 0;
    switch (m) {
      case WM_CREATE: Create(w); return true;
      case WM_SIZE: UpdateLayout(w); return true;
      case WM_STYLECHANGED:
        // UpdateScrollBars changes this window's own style, which brings this message back in the
        // middle of a layout. That layout already plans another pass, so the nested message is
        // ignored.
        if (!m_inLayout) {
          UpdateLayout(w);
          w->Invalidate();
        }
        return true;
      case WM_SETFONT:
        // The handle is only borrowed and is never deleted here. The order matters: the header
        // gets the font before it is asked for its height, and the rows are measured before
        // UpdateLayout works out how many fit.
        m_font = reinterpret_cast<HFONT>(wp);
        if (m_header) ::SendMessage(m_header, WM_SETFONT, wp, lp);
        MeasureRows(w);
        UpdateLayout(w);
        if (LOWORD(static_cast<DWORD>(lp))) w->Invalidate();
        return true;
      case WM_GETFONT: *r = reinterpret_cast<LRESULT>(m_font); return true;
      // Inside a dialog the arrow keys and characters would otherwise serve dialog navigation;
      // asking for them lets KeyDown and TypeAhead see them.
      case WM_GETDLGCODE: *r = DLGC_WANTARROWS | DLGC_WANTCHARS; return true;
      // Claims the background is erased, because Paint fills the row area itself and a separate
      // erase would flicker.
      case WM_ERASEBKGND: *r = TRUE; return true;
      case WM_PAINT: Paint(w); return true;
      case WM_NCPAINT: PaintNonClient(w); return true;
      case WM_SETFOCUS: case WM_KILLFOCUS: {
        NMHDR hdr;
        HWND h = w->m_hWnd;
        NotifyParent(w, m == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS, &hdr);
        // Selection colours and the focus rectangle depend on having the focus, so the rows are
        // redrawn after either change.
        if (IsWindow(h)) w->Invalidate();
        return true;
      }
      case WM_LBUTTONDOWN: ButtonDown(w, CPoint(lp), static_cast<UINT>(wp), false); return true;
      case WM_LBUTTONDBLCLK: ButtonDown(w, CPoint(lp), static_cast<UINT>(wp), true); return true;
      case WM_LBUTTONUP: LeftUp(w, CPoint(lp)); return true;
      case WM_RBUTTONDOWN: RightDown(w, CPoint(lp)); return true;
      case WM_RBUTTONUP: {
        // Activate notifies the parent, which may destroy the list; the handle kept here lets the
        // return value stop default handling for a window that is gone.
        HWND h = w->m_hWnd;
        if (m_rightDown) {
          m_rightDown = false;
          Activate(w, NM_RCLICK, CPoint(lp), static_cast<UINT>(wp));
        }
        return !IsWindow(h);  // the generic default goes on to WM_CONTEXTMENU
      }
      case WM_MOUSEMOVE:
        m_bars.MouseMove(w, CPoint(lp));
        return true;
      case WM_CAPTURECHANGED:
        // Losing the capture cancels a pending click, so a later button release sends no NM_CLICK.
        m_leftDown = false;
        m_bars.CaptureChanged(w);
        return false;
      case WM_TIMER:
        return m_bars.Timer(w, wp);
      case WM_NCLBUTTONDOWN: case WM_NCLBUTTONDBLCLK:
        // Only the two scroll bars are handled here; presses on other non-client parts keep their
        // default meaning.
        if (wp != static_cast<WPARAM>(HTVSCROLL) && wp != static_cast<WPARAM>(HTHSCROLL)) return false;
        m_bars.Press(w, wp == static_cast<WPARAM>(HTVSCROLL), CPoint(GET_X_LPARAM(lp), GET_Y_LPARAM(lp)));
        return true;
      case WM_MOUSEWHEEL: {
        int delta = GET_WHEEL_DELTA_WPARAM(wp);
        // A positive delta means turning away from the user, which moves towards the first row.
        // With WHEEL_DELTA 120, a full notch of 120 gives -3 rows and a delta of 40 gives -1. A
        // delta of 30 gives -90 / 120, which truncates to 0, so the next line raises it to one row
        // and fine wheels still move.
        int rows = -delta * kWheelRows / static_cast<int>(WHEEL_DELTA);
        if (rows == 0 && delta != 0) rows = delta > 0 ? -1 : 1;
        ScrollTo(w, m_top + rows, m_scrollX);
        return true;
      }
      case WM_VSCROLL: VScroll(w, LOWORD(static_cast<DWORD>(wp)), HIWORD(static_cast<DWORD>(wp))); return true;
      case WM_HSCROLL: HScroll(w, LOWORD(static_cast<DWORD>(wp)), HIWORD(static_cast<DWORD>(wp))); return true;
      case WM_KEYDOWN: return KeyDown(w, static_cast<UINT>(wp));
      case WM_CHAR: return TypeAhead(w, static_cast<UINT>(wp));
      case WM_NOTIFY: *r = HeaderNotify(w, reinterpret_cast<NMHDR*>(lp)); return true;
      case WM_DRAWITEM:
        // An owner-drawn header column the header's object did not draw goes to our parent.
        if (CWnd* parent = w->GetParent()) *r = parent->SendMessage(WM_DRAWITEM, wp, lp);
        return true;

      case LVM_INSERTCOLUMN: *r = InsertColumn(w, static_cast<int>(wp), reinterpret_cast<const LVCOLUMN*>(lp)); return true;
      case LVM_DELETECOLUMN: *r = DeleteColumn(w, static_cast<int>(wp)); return true;
      case LVM_GETCOLUMN: *r = GetColumn(static_cast<int>(wp), reinterpret_cast<LVCOLUMN*>(lp)); return true;
      case LVM_SETCOLUMN: *r = SetColumn(w, static_cast<int>(wp), reinterpret_cast<const LVCOLUMN*>(lp)); return true;
      case LVM_GETCOLUMNWIDTH: *r = ColumnWidth(static_cast<int>(wp)); return true;
      // The width is taken as a signed 16-bit value because the automatic sizes are negative: a
      // low word of 0xFFFF must arrive as -1, which is LVSCW_AUTOSIZE.
      case LVM_SETCOLUMNWIDTH:
        *r = SetColumnWidth(w, static_cast<int>(wp), static_cast<SHORT>(LOWORD(static_cast<DWORD>(lp))));
        return true;
      case LVM_GETHEADER: *r = reinterpret_cast<LRESULT>(m_header); return true;
      case LVM_GETCOLUMNORDERARRAY: *r = ::SendMessage(m_header, HDM_GETORDERARRAY, wp, lp); return true;
      case LVM_SETCOLUMNORDERARRAY:
        *r = ::SendMessage(m_header, HDM_SETORDERARRAY, wp, lp);
        // No column order is stored here. Columns reads it back from the header, so a repaint is
        // enough to show the new one.
        w->Invalidate();
        return true;
      case LVM_GETITEMCOUNT: *r = static_cast<LRESULT>(m_items.size()); return true;
      case LVM_INSERTITEM: *r = InsertItem(w, reinterpret_cast<const LVITEM*>(lp)); return true;
      case LVM_DELETEITEM: *r = DeleteItem(w, static_cast<int>(wp)); return true;
      case LVM_DELETEALLITEMS: *r = DeleteAll(w); return true;
      case LVM_GETITEM: *r = GetItem(reinterpret_cast<LVITEM*>(lp)); return true;
      case LVM_SETITEM: *r = SetItem(w, reinterpret_cast<const LVITEM*>(lp)); return true;
      case LVM_GETITEMTEXT: {
        auto* item = reinterpret_cast<LVITEM*>(lp);
        // Bad arguments leave the result at 0. Otherwise the result is the length actually copied,
        // after any cut to cchTextMax, and CListCtrl::GetItemText relies on that to tell whether
        // its buffer was large enough.
        if (!item || !Valid(static_cast<int>(wp)) || !item->pszText || item->cchTextMax <= 0) return true;
        CopyTextBounded(item->pszText, static_cast<size_t>(item->cchTextMax), Text(static_cast<int>(wp), item->iSubItem));
        *r = static_cast<LRESULT>(strlen(item->pszText));
        return true;
      }
      case LVM_SETITEMTEXT: {
        auto* item = reinterpret_cast<const LVITEM*>(lp);
        if (!item || !Valid(static_cast<int>(wp)) || item->iSubItem < 0) { *r = FALSE; return true; }
        SetText(w, static_cast<int>(wp), item->iSubItem, item->pszText);
        *r = TRUE;
        return true;
      }
      case LVM_GETITEMSTATE:
        *r = Valid(static_cast<int>(wp)) ? (m_items[wp].state & static_cast<UINT>(lp)) : 0;
        return true;
      case LVM_SETITEMSTATE: {
        auto* item = reinterpret_cast<const LVITEM*>(lp);
        if (!item) { *r = FALSE; return true; }
        int index = static_cast<int>(wp);
        // Index -1 addresses all rows. The loop tests the window and the size on each step because
        // a notification from ChangeState may destroy the list or delete rows. The answer is TRUE
        // even if the parent refused the change for some rows.
        if (index == -1) {
          HWND h = w->m_hWnd;
          for (size_t i = 0; IsWindow(h) && i < m_items.size(); ++i)
            ChangeState(w, static_cast<int>(i), item->state, item->stateMask);
          *r = TRUE;
        } else {
          *r = Valid(index) && ChangeState(w, index, item->state, item->stateMask);
        }
        return true;
      }
      case LVM_GETNEXTITEM: *r = NextItem(static_cast<int>(wp), LOWORD(static_cast<DWORD>(lp))); return true;
      case LVM_GETSELECTEDCOUNT:
        *r = std::count_if(m_items.begin(), m_items.end(), [](const Item& it) { return (it.state & LVIS_SELECTED) != 0; });
        return true;
      case LVM_GETSELECTIONMARK: *r = m_anchor; return true;
      case LVM_SETSELECTIONMARK: *r = m_anchor; m_anchor = static_cast<int>(lp); return true;
      case LVM_GETITEMRECT: {
        // The rectangle is both input and output: its left field brings the LVIR_ code and is read
        // before the result overwrites it.
        auto* rect = reinterpret_cast<RECT*>(lp);
        if (!rect || !Valid(static_cast<int>(wp))) { *r = FALSE; return true; }
        *rect = ItemRect(w, static_cast<int>(wp), rect->left);
        *r = TRUE;
        return true;
      }
      case LVM_GETSUBITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lp);
        if (!rect || !Valid(static_cast<int>(wp))) { *r = FALSE; return true; }
        // Here top brings the sub-item and left the area code. Both are copied out first, since
        // writing the result destroys them.
        int sub = rect->top;
        int code = rect->left;
        if (sub == 0) {
          *rect = ItemRect(w, static_cast<int>(wp), code);
          *r = TRUE;
          return true;
        }
        for (const ColumnSpan& c : Columns(w)) {
          if (c.index != sub) continue;
          // Sub-items have no image, so their icon area is an empty rectangle at the cell's left
          // edge, while the other codes get the whole cell.
          CRect row = RowRect(w, static_cast<int>(wp));
          *rect = CRect(c.left, row.top, code == LVIR_ICON ? c.left : c.right, row.bottom);
          *r = TRUE;
          return true;
        }
        *r = FALSE;
        return true;
      }
      case LVM_HITTEST: *r = HitTest(w, reinterpret_cast<LVHITTESTINFO*>(lp), false); return true;
      case LVM_SUBITEMHITTEST: *r = HitTest(w, reinterpret_cast<LVHITTESTINFO*>(lp), true); return true;
      case LVM_ENSUREVISIBLE: *r = EnsureVisible(w, static_cast<int>(wp), lp != 0); return true;
      case LVM_GETTOPINDEX: *r = m_top; return true;
      case LVM_GETCOUNTPERPAGE: *r = PerPage(w); return true;
      case LVM_SCROLL: {
        int dy = static_cast<int>(lp);
        // The distance comes in pixels but rows scroll whole, so it is rounded away from zero and
        // a small request still moves. With rows of 20 pixels, 21 becomes (21 + 19) / 20 = 2 rows
        // and -1 becomes -1 row.
        int rows = dy == 0 ? 0 : (dy > 0 ? (dy + m_rowHeight - 1) / m_rowHeight : -((-dy + m_rowHeight - 1) / m_rowHeight));
        ScrollTo(w, m_top + rows, m_scrollX + static_cast<int>(static_cast<intptr_t>(wp)));
        *r = TRUE;
        return true;
      }
      case LVM_REDRAWITEMS: case LVM_UPDATE: w->Invalidate(); *r = TRUE; return true;
      // A count of 2^20 or more is not reserved, so an exaggerated hint costs no memory. The
      // number of rows stays the same either way.
      case LVM_SETITEMCOUNT:
        // Only a hint of how many items will come.
        if (wp > m_items.capacity() && wp < (1u << 20)) m_items.reserve(wp);
        *r = TRUE;
        return true;
      case LVM_GETSTRINGWIDTH: *r = lp ? TextWidth(w, reinterpret_cast<const char*>(lp)) : 0; return true;
      case LVM_GETBKCOLOR: *r = static_cast<LRESULT>(m_bk); return true;
      case LVM_SETBKCOLOR: m_bk = static_cast<COLORREF>(lp); w->Invalidate(); *r = TRUE; return true;
      case LVM_GETTEXTCOLOR: *r = static_cast<LRESULT>(m_text); return true;
      case LVM_SETTEXTCOLOR: m_text = static_cast<COLORREF>(lp); w->Invalidate(); *r = TRUE; return true;
      case LVM_GETTEXTBKCOLOR: *r = static_cast<LRESULT>(m_textBk); return true;
      case LVM_SETTEXTBKCOLOR: m_textBk = static_cast<COLORREF>(lp); w->Invalidate(); *r = TRUE; return true;
      case LVM_SETIMAGELIST: {
        // An index that is neither LVSIL_NORMAL nor LVSIL_SMALL selects the state list. The lists
        // stay the caller's property: the old pointer is handed back and nothing here deletes one.
        CImageList** slot = wp == static_cast<WPARAM>(LVSIL_NORMAL) ? &m_normalImages : wp == static_cast<WPARAM>(LVSIL_SMALL) ? &m_smallImages : &m_stateImages;
        *r = reinterpret_cast<LRESULT>(*slot);
        *slot = reinterpret_cast<CImageList*>(lp);
        w->Invalidate();
        return true;
      }
      case LVM_GETIMAGELIST:
        *r = reinterpret_cast<LRESULT>(wp == static_cast<WPARAM>(LVSIL_NORMAL) ? m_normalImages
                                       : wp == static_cast<WPARAM>(LVSIL_SMALL) ? m_smallImages : m_stateImages);
        return true;
      case LVM_FINDITEM: *r = Find(static_cast<int>(wp), reinterpret_cast<const LVFINDINFO*>(lp)); return true;
      case LVM_SORTITEMS: {
        auto compare = reinterpret_cast<PFNLVCOMPARE>(lp);
        if (!compare) { *r = FALSE; return true; }
        LPARAM data = static_cast<LPARAM>(wp);
        // The callback compares the rows' lParam values, not their indexes, and gets wParam as its
        // extra argument. Rows that compare equal keep their order. Selection and focus are stored
        // in the items and so travel with them.
        std::stable_sort(m_items.begin(), m_items.end(),
                         [&](const Item& a, const Item& b) { return compare(a.param, b.param, data) < 0; });
        // The mark is a row index, and after sorting it would point at a different row.
        m_anchor = -1;
        w->Invalidate();
        *r = TRUE;
        return true;
      }
      case LVM_GETEXTENDEDLISTVIEWSTYLE: *r = static_cast<LRESULT>(m_exStyle); return true;
      case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        // A mask of 0 means all bits are replaced. With mask 0x20 only that bit takes its value
        // from lParam and the others stay as they were.
        DWORD mask = wp ? static_cast<DWORD>(wp) : 0xFFFFFFFFu;
        *r = static_cast<LRESULT>(m_exStyle);
        m_exStyle = (m_exStyle & ~mask) | (static_cast<DWORD>(lp) & mask);
        // The new bits are stored first, so the layout and the repaint already work with them.
        UpdateLayout(w);
        w->Invalidate();
        return true;
      }
      default:
        return false;
    }
  }

 private:
  // One row. texts has at least one entry from InsertItem on and DeleteColumn never removes the
  // first, so texts[0] may be read without a check; further entries can be missing and then read
  // as empty through Text.
  struct Item {
    std::vector<std::string> texts;  // by column index; [0] is the item's label
    // LVIS_ bits. After insertion they change only through ChangeState, which keeps the focus and
    // single-selection rules and tells the parent.
    UINT state = 0;
    LPARAM param = 0;
    int image = 0;
    int indent = 0;
  };
  // What the header does not hold for a column. The heading, width, image and order stay in the
  // header. Rows find their text by column index; subItem is kept for GetColumn to report.
  struct Column {
    int fmt = LVCFMT_LEFT;
    int subItem = 0;
  };

  bool Valid(int i) const { return i >= 0 && i < static_cast<int>(m_items.size()); }
  int Count() const { return static_cast<int>(m_items.size()); }
  static bool IsReport(CWnd* w) { return (w->GetStyle() & LVS_TYPEMASK) == LVS_REPORT; }

  // The row index must be valid; the sub-item may be anything, and one outside the row's texts
  // gives a shared empty string. The reference lasts only until the row's texts change.
  const std::string& Text(int i, int sub) const {
    static const std::string empty;
    const Item& it = m_items[static_cast<size_t>(i)];
    return sub >= 0 && sub < static_cast<int>(it.texts.size()) ? it.texts[static_cast<size_t>(sub)] : empty;
  }

  void SetText(CWnd* w, int i, int sub, const char* text) {
    Item& it = m_items[static_cast<size_t>(i)];
    // Rows may be shorter than the column count and grow on demand: writing sub-item 3 in a row
    // with one text makes four entries, with 1 and 2 empty. Callers have checked that the row is
    // valid and sub is not negative.
    if (sub >= static_cast<int>(it.texts.size())) it.texts.resize(static_cast<size_t>(sub) + 1);
    it.texts[static_cast<size_t>(sub)] = text ? text : "";
    InvalidateRow(w, i);
  }

  // ---- Creation and layout ----------------------------------------------------------------

  void Create(CWnd* w) {
    auto* header = new CLayerHeader;
    DWORD style = WS_CHILD | HDS_HORZ | HDS_FULLDRAG;
    if (!(w->GetStyle() & LVS_NOSORTHEADER)) style |= HDS_BUTTONS;
    // The header starts with no size and hidden; LayoutHeader places and shows it later. If
    // creation fails, m_header stays null, the object is deleted here and the rows start at the
    // top of the client area.
    if (header->Create(style, CRect(0, 0, 0, 0), w, 0)) {
      m_header = header->m_hWnd;
      AfxSetOwnedByLayer(m_header);
    } else {
      delete header;
    }
    m_bk = GetSysColor(COLOR_WINDOW);
    m_textBk = GetSysColor(COLOR_WINDOW);
    m_text = GetSysColor(COLOR_WINDOWTEXT);
    MeasureRows(w);
  }

  // Sets the row height from the font: text height plus 4, but at least 16, so 13 gives 17 and 11
  // gives 16. For an owner-drawn list the parent may replace that value through WM_MEASUREITEM,
  // and an answer of 0 keeps it. This runs at creation and on each font change.
  void MeasureRows(CWnd* w) {
    CClientDC dc(w);
    if (m_font && GdiIsValid(m_font)) dc.SelectObject(m_font);
    TEXTMETRIC tm{};
    dc.GetTextMetrics(&tm);
    m_rowHeight = std::max<int>(tm.tmHeight + 4, 16);
    if (w->GetStyle() & LVS_OWNERDRAWFIXED) {
      MEASUREITEMSTRUCT mis;
      mis.CtlType = ODT_LISTVIEW;
      mis.CtlID = static_cast<UINT>(w->GetDlgCtrlID());
      mis.itemHeight = static_cast<UINT>(m_rowHeight);
      HWND h = w->m_hWnd;
      if (CWnd* parent = w->GetParent()) parent->SendMessage(WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
      // The height is a member, so it is written only if the window survived the parent's handler.
      if (IsWindow(h) && mis.itemHeight > 0) m_rowHeight = static_cast<int>(mis.itemHeight);
    }
  }

  // Places the header by asking it (HDM_LAYOUT) and shows or hides the scroll bars; repeated
  // while a scroll bar appearing or going changes the client area.
  void UpdateLayout(CWnd* w) {
    // Moving the header or changing the style can send WM_SIZE or a header notification back into
    // this method. A nested call only asks for another pass instead of starting a second layout
    // inside the first.
    if (m_inLayout) {
      m_layoutAgain = true;
      return;
    }
    m_inLayout = true;
    HWND h = w->m_hWnd;
    // One bar can bring on the other: a vertical bar narrows the client area, which may call for a
    // horizontal bar, which lowers the number of rows that fit. Four passes bound the loop should
    // two states keep alternating.
    for (int pass = 0; pass < 4; ++pass) {
      m_layoutAgain = false;
      LayoutHeader(w);
      // Returns without clearing m_inLayout, because once the window is gone its members must not
      // be touched.
      if (!IsWindow(h)) return;
      UpdateScrollBars(w);
      if (!IsWindow(h)) return;
      if (!m_layoutAgain) break;
    }
    m_inLayout = false;
  }

  void LayoutHeader(CWnd* w) {
    CWnd* header = CWnd::FromHandle(m_header);
    CRect client;
    w->GetClientRect(&client);
    if (!header) {
      m_rowsTop = client.top;
      return;
    }
    DWORD style = w->GetStyle();
    // The header is also hidden, not removed, outside report view, so its columns survive a switch
    // of view.
    bool hidden = !IsReport(w) || (style & LVS_NOCOLUMNHEADER);
    header->ModifyStyle(hidden ? HDS_BUTTONS : HDS_HIDDEN, hidden ? HDS_HIDDEN : 0);
    header->ModifyStyle((style & LVS_NOSORTHEADER) ? HDS_BUTTONS : 0, (style & LVS_NOSORTHEADER) ? 0 : HDS_BUTTONS);
    // The rectangle starts left of the client area by the scroll offset, so the header slides
    // along with the cells: with an offset of 50 and a client width of 300 it runs from -50 to
    // 300.
    RECT rc = CRect(client.left - m_scrollX, client.top, client.right, client.bottom);
    WINDOWPOS pos;
    HDLAYOUT layout;
    layout.prc = &rc;
    layout.pwpos = &pos;
    HWND h = w->m_hWnd;
    // The header answers in two places: pos receives the position it wants, and rc is cut down to
    // what is left for the rows, which makes rc.top the first row's top.
    LRESULT laid = header->SendMessage(HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&layout));
    if (!IsWindow(h)) return;
    if (!laid) {
      m_rowsTop = client.top;
      return;
    }
    // The object is looked up again after each call that may run other code, since the header
    // window could have been destroyed or attached to another object meanwhile.
    if (!(header = CWnd::FromHandle(m_header))) return;
    header->SetWindowPos(nullptr, pos.x, pos.y, pos.cx, pos.cy, pos.flags | SWP_NOZORDER | SWP_NOACTIVATE);
    if (!(header = CWnd::FromHandle(m_header))) return;
    if (!(pos.flags & SWP_HIDEWINDOW) && !header->IsWindowVisible()) header->ShowWindow(SW_SHOWNA);
    m_rowsTop = hidden ? client.top : rc.top;
  }

  int PerPage(CWnd* w) const {
    CRect client;
    w->GetClientRect(&client);
    // Counts whole rows only. With 180 pixels below the header and rows of 17 the answer is 10,
    // and the 10 pixels left over show part of an eleventh row. It can be 0 in a very low window,
    // so callers that step by pages raise it to 1.
    return std::max(0, static_cast<int>(client.bottom - m_rowsTop) / std::max(1, m_rowHeight));
  }

  int TotalWidth(CWnd* w) {
    std::vector<ColumnSpan> cols = Columns(w);
    int width = 0;
    // Column extents are in client coordinates and already shifted left by the scroll offset;
    // adding the offset gives the unscrolled width. A right edge at 250 with an offset of 50 means
    // 300. This holds only while the header stands at the position for the current m_scrollX.
    for (const ColumnSpan& c : cols) width = std::max(width, c.right + m_scrollX);
    return width;
  }

  void UpdateScrollBars(CWnd* w) {
    CRect client;
    w->GetClientRect(&client);
    DWORD style = w->GetStyle();
    // The style bits tell which bars are shown now; they are compared below with which ones are
    // needed.
    bool vertical = (style & WS_VSCROLL) != 0, horizontal = (style & WS_HSCROLL) != 0;
    bool allowed = !(style & LVS_NOSCROLL);
    int perPage = PerPage(w);
    int total = IsReport(w) ? TotalWidth(w) : 0;
    bool needV = allowed && Count() > perPage;
    bool needH = allowed && IsReport(w) && total > client.Width();
    // After rows are deleted or the window grows, the first visible row may lie too far down. With
    // 30 rows and 10 to a page, it can be 20 at most.
    m_top = std::clamp(m_top, 0, std::max(0, Count() - perPage));
    int scrollX = std::clamp(m_scrollX, 0, std::max(0, total - static_cast<int>(client.Width())));
    if (scrollX != m_scrollX) {
      m_scrollX = scrollX;
      // The header still stands at the old offset, and another pass of UpdateLayout has to move
      // it.
      m_layoutAgain = true;
    }
    if (needV != vertical || needH != horizontal) {
      DWORD add = (needV && !vertical ? WS_VSCROLL : 0) | (needH && !horizontal ? WS_HSCROLL : 0);
      DWORD remove = (!needV && vertical ? WS_VSCROLL : 0) | (!needH && horizontal ? WS_HSCROLL : 0);
      // Adding or removing a bar changes the client area, so the sizes measured above no longer
      // hold. The method stops here and lets the next pass measure again.
      w->ModifyStyle(remove, add, SWP_FRAMECHANGED);
      m_layoutAgain = true;
      return;
    }
    // The same bars stay, but their thumbs may need a new size or position, and that area is not
    // covered by Invalidate.
    if (w->IsWindowVisible() && (vertical || horizontal)) PaintNonClient(w);
  }

  // The columns in display order with their extents in client coordinates, taken from the
  // header's own answers (HDM_ORDERTOINDEX, HDM_GETITEMRECT) and its window's position.
  std::vector<ColumnSpan> Columns(CWnd* w) {
    std::vector<ColumnSpan> out;
    CRect client;
    w->GetClientRect(&client);
    // Outside report view there is a single column, index 0, as wide as the client area. The loops
    // over columns therefore work in those views too.
    if (!IsReport(w)) {
      out.push_back(ColumnSpan{0, static_cast<int>(client.left), static_cast<int>(client.right)});
      return out;
    }
    CWnd* header = CWnd::FromHandle(m_header);
    if (!header) return out;
    CRect hr;
    // Item rectangles are relative to the header window, so the header's own left edge is added.
    // With the header at -50, an item from 100 to 180 lands at 50 to 130, and scrolling needs no
    // separate term.
    header->GetWindowRect(&hr);
    w->ScreenToClient(&hr);
    int count = static_cast<int>(header->SendMessage(HDM_GETITEMCOUNT));
    for (int order = 0; order < count; ++order) {
      int index = static_cast<int>(header->SendMessage(HDM_ORDERTOINDEX, static_cast<WPARAM>(order)));
      CRect rc;
      if (index < 0 || !header->SendMessage(HDM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&rc)))
        continue;
      out.push_back(ColumnSpan{index, static_cast<int>(hr.left + rc.left), static_cast<int>(hr.left + rc.right)});
    }
    return out;
  }

  CRect RowRect(CWnd* w, int i) {
    // Spans all columns, and is empty in width when there are none. Rows above the first visible
    // one get positions above m_rowsTop. With m_rowsTop 20, m_top 5 and height 17, row 7 starts at
    // 20 + 2 * 17 = 54.
    int left = -m_scrollX, right = left;
    for (const ColumnSpan& c : Columns(w)) {
      left = std::min(left, c.left);
      right = std::max(right, c.right);
    }
    int top = m_rowsTop + (i - m_top) * m_rowHeight;
    return CRect(left, top, right, top + m_rowHeight);
  }

  int ImageWidth() const {
    int cx = 0, cy = 0;
    // The two extra pixels leave room around the image, which DrawRow places one pixel in from the
    // cell's edge. Without small images no width is taken.
    if (m_smallImages && m_smallImages->GetIconSize(&cx, &cy)) return cx + 2;
    return 0;
  }

  CRect ItemRect(CWnd* w, int i, int code) {
    CRect row = RowRect(w, i);
    // If column 0 cannot be found, the label falls back to the whole row. The icon area is then
    // cut from the label's left side, and has no width without images.
    CRect label = row;
    for (const ColumnSpan& c : Columns(w))
      if (c.index == 0) label = CRect(c.left, row.top, c.right, row.bottom);
    CRect icon(label.left, row.top, label.left + ImageWidth(), row.bottom);
    label.left = icon.right;
    switch (code) {
      case LVIR_ICON: return icon;
      case LVIR_LABEL: return label;
      case LVIR_SELECTBOUNDS: return (m_exStyle & LVS_EX_FULLROWSELECT) ? row : CRect(icon.left, row.top, label.right, row.bottom);
      default: return row;
    }
  }

  // Which row and column a point is on. The first column's cell is the item's label; the other
  // cells count as the item only for a sub-item hit test or with full-row selection.
  LRESULT HitTest(CWnd* w, LVHITTESTINFO* info, bool subItems) {
    if (!info) return -1;
    info->iItem = -1;
    info->iSubItem = 0;
    CRect client;
    w->GetClientRect(&client);
    CPoint p = info->pt;
    // A point outside the client area only gets direction flags, which can combine, as above and
    // to the left. A point inside starts as LVHT_NOWHERE and keeps that on the header, below the
    // last row or beside the columns.
    info->flags = 0;
    if (p.y < client.top) info->flags |= LVHT_ABOVE;
    if (p.y >= client.bottom) info->flags |= LVHT_BELOW;
    if (p.x < client.left) info->flags |= LVHT_TOLEFT;
    if (p.x >= client.right) info->flags |= LVHT_TORIGHT;
    if (info->flags) return -1;
    info->flags = LVHT_NOWHERE;
    if (p.y < m_rowsTop) return -1;
    int row = m_top + (p.y - m_rowsTop) / std::max(1, m_rowHeight);
    if (!Valid(row)) return -1;
    for (const ColumnSpan& c : Columns(w)) {
      if (p.x < c.left || p.x >= c.right) continue;
      if (c.index == 0) {
        info->flags = p.x < c.left + ImageWidth() ? LVHT_ONITEMICON : LVHT_ONITEMLABEL;
      } else if (subItems || (m_exStyle & LVS_EX_FULLROWSELECT)) {
        info->flags = LVHT_ONITEMLABEL;
      } else {
        // Without full-row selection, a point on another column's cell counts as empty space for
        // an item test, so a press there clears the selection instead of selecting the row.
        return -1;
      }
      info->iItem = row;
      info->iSubItem = subItems ? c.index : 0;
      return row;
    }
    return -1;
  }

  // ---- Items --------------------------------------------------------------------------------

  LRESULT InsertItem(CWnd* w, const LVITEM* in) {
    // Only whole rows are inserted here; texts of further columns follow through LVM_SETITEMTEXT
    // or LVM_SETITEM.
    if (!in || in->iSubItem != 0 || in->iItem < 0) return -1;
    Item it;
    it.texts.resize(std::max<size_t>(1, m_columns.size()));
    if ((in->mask & LVIF_TEXT) && in->pszText) it.texts[0] = in->pszText;
    if (in->mask & LVIF_PARAM) it.param = in->lParam;
    if (in->mask & LVIF_IMAGE) it.image = in->iImage;
    if (in->mask & LVIF_INDENT) it.indent = in->iIndent;
    // The requested state is not put into the new item directly. It goes through ChangeState once
    // the row is in the list, so other rows give up focus or single selection and the parent is
    // told.
    UINT wanted = (in->mask & LVIF_STATE) ? (in->state & in->stateMask) : 0;
    int at = std::min(in->iItem, Count());
    DWORD style = w->GetStyle();
    // With a sort style the requested index is ignored and the place is found by comparing labels
    // without regard to case. Equal labels go after the existing ones: in ascending order,
    // inserting "C" into "a", "c" gives index 2.
    if (style & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) {
      bool descending = (style & LVS_SORTDESCENDING) != 0;
      at = 0;
      while (at < Count()) {
        int c = strcasecmp(it.texts[0].c_str(), m_items[static_cast<size_t>(at)].texts[0].c_str());
        if (descending ? c > 0 : c < 0) break;
        ++at;
      }
    }
    m_items.insert(m_items.begin() + at, it);
    // Keeps the mark on the same row: a mark at 3 becomes 4 when a row is inserted at 3 or above
    // it.
    if (m_anchor >= at) ++m_anchor;
    HWND h = w->m_hWnd;
    NMLISTVIEW nm;
    nm.iItem = at;
    nm.lParam = it.param;
    NotifyParent(w, LVN_INSERTITEM, &nm.hdr);
    if (!IsWindow(h)) return -1;
    // The parent may have deleted rows while handling LVN_INSERTITEM, so the index is tested
    // again.
    if (wanted && Valid(at)) ChangeState(w, at, wanted, wanted);
    if (!IsWindow(h)) return -1;
    UpdateLayout(w);
    w->Invalidate();
    return at;
  }

  LRESULT DeleteItem(CWnd* w, int i) {
    if (!Valid(i)) return FALSE;
    HWND h = w->m_hWnd;
    NMLISTVIEW nm;
    nm.iItem = i;
    nm.lParam = m_items[static_cast<size_t>(i)].param;
    // Sent while the row still exists, so the parent can read it and release what its lParam
    // refers to. The index is checked again afterwards because the handler may have removed rows
    // itself.
    NotifyParent(w, LVN_DELETEITEM, &nm.hdr);
    if (!IsWindow(h) || !Valid(i)) return FALSE;
    m_items.erase(m_items.begin() + i);
    if (m_anchor == i) m_anchor = -1;
    else if (m_anchor > i) --m_anchor;
    UpdateLayout(w);
    w->Invalidate();
    return TRUE;
  }

  LRESULT DeleteAll(CWnd* w) {
    HWND h = w->m_hWnd;
    NMLISTVIEW nm;
    nm.iItem = -1;
    // TRUE from the parent: no LVN_DELETEITEM for each item.
    bool quiet = NotifyParent(w, LVN_DELETEALLITEMS, &nm.hdr) != 0;
    if (!IsWindow(h)) return FALSE;
    if (!quiet) {
      // The parameters are copied first because a handler may change m_items while the loop runs.
      // The rows are removed only after the last notification, so the indexes reported are the
      // original ones.
      std::vector<LPARAM> params;
      for (const Item& it : m_items) params.push_back(it.param);
      for (size_t i = 0; i < params.size() && IsWindow(h); ++i) {
        NMLISTVIEW one;
        one.iItem = static_cast<int>(i);
        one.lParam = params[i];
        NotifyParent(w, LVN_DELETEITEM, &one.hdr);
      }
      if (!IsWindow(h)) return FALSE;
    }
    m_items.clear();
    m_top = 0;
    m_anchor = -1;
    UpdateLayout(w);
    w->Invalidate();
    return TRUE;
  }

  LRESULT GetItem(LVITEM* out) const {
    if (!out || !Valid(out->iItem)) return FALSE;
    const Item& it = m_items[static_cast<size_t>(out->iItem)];
    if ((out->mask & LVIF_TEXT) && out->pszText && out->cchTextMax > 0)
      CopyTextBounded(out->pszText, static_cast<size_t>(out->cchTextMax), Text(out->iItem, out->iSubItem));
    // Parameter, state, image and indent belong to the row as a whole and are filled in for
    // sub-item 0 only. For other sub-items those fields of the caller's structure stay untouched.
    if (out->iSubItem == 0) {
      if (out->mask & LVIF_PARAM) out->lParam = it.param;
      if (out->mask & LVIF_STATE) out->state = it.state & out->stateMask;
      if (out->mask & LVIF_IMAGE) out->iImage = it.image;
      if (out->mask & LVIF_INDENT) out->iIndent = it.indent;
    }
    return TRUE;
  }

  LRESULT SetItem(CWnd* w, const LVITEM* in) {
    if (!in || !Valid(in->iItem) || in->iSubItem < 0) return FALSE;
    int i = in->iItem;
    if (in->mask & LVIF_TEXT) SetText(w, i, in->iSubItem, in->pszText);
    if (in->iSubItem == 0) {
      Item& it = m_items[static_cast<size_t>(i)];
      if (in->mask & LVIF_PARAM) it.param = in->lParam;
      if (in->mask & LVIF_IMAGE) it.image = in->iImage;
      if (in->mask & LVIF_INDENT) it.indent = in->iIndent;
      // State comes last because ChangeState notifies the parent, after which neither the row
      // reference nor the window can be relied on. If the parent refuses the state, the result is
      // FALSE although the other fields have been stored.
      if (in->mask & LVIF_STATE) return ChangeState(w, i, in->state, in->stateMask) ? TRUE : FALSE;
    }
    InvalidateRow(w, i);
    return TRUE;
  }

  int FocusedItem() const {
    for (size_t i = 0; i < m_items.size(); ++i)
      if (m_items[i].state & LVIS_FOCUSED) return static_cast<int>(i);
    return -1;
  }

  // Changes an item's state bits: LVN_ITEMCHANGING first (TRUE from the parent keeps the old
  // state), then LVN_ITEMCHANGED. Only one item holds the focus, and with LVS_SINGLESEL only one
  // the selection: taking either from another item changes that item first.
  bool ChangeState(CWnd* w, int i, UINT state, UINT mask) {
    if (!Valid(i)) return false;
    HWND h = w->m_hWnd;
    UINT old = m_items[static_cast<size_t>(i)].state;
    // Bits outside the mask are kept: an item that is selected (2) and gets state 1 with mask 1
    // ends as 3, selected and focused. If nothing changes, the call succeeds without notifying
    // anyone.
    UINT next = (old & ~mask) | (state & mask);
    if (next == old) return true;
    if ((next & LVIS_FOCUSED) && !(old & LVIS_FOCUSED)) {
      int other = FocusedItem();
      // The nested call only clears a bit, so it does not recurse any further. It does notify the
      // parent, hence the test on the next line.
      if (other >= 0 && other != i) ChangeState(w, other, 0, LVIS_FOCUSED);
      if (!IsWindow(h) || !Valid(i)) return false;
    }
    if ((next & LVIS_SELECTED) && !(old & LVIS_SELECTED) && (w->GetStyle() & LVS_SINGLESEL)) {
      for (int j = 0; IsWindow(h) && j < Count(); ++j)
        if (j != i && (m_items[static_cast<size_t>(j)].state & LVIS_SELECTED)) ChangeState(w, j, 0, LVIS_SELECTED);
      if (!IsWindow(h) || !Valid(i)) return false;
    }
    // Computed afresh, because handlers of the nested changes may have altered this item's state
    // in the meantime.
    old = m_items[static_cast<size_t>(i)].state;
    next = (old & ~mask) | (state & mask);
    if (next == old) return true;
    auto note = [&](UINT code, UINT before) {
      NMLISTVIEW nm;
      nm.iItem = i;
      nm.uChanged = LVIF_STATE;
      nm.uOldState = before;
      nm.uNewState = next;
      nm.lParam = m_items[static_cast<size_t>(i)].param;
      return NotifyParent(w, code, &nm.hdr);
    };
    // Asked before anything is stored, so a refusal leaves the item as it was.
    if (note(LVN_ITEMCHANGING, old)) return false;
    if (!IsWindow(h) || !Valid(i)) return false;
    old = m_items[static_cast<size_t>(i)].state;
    m_items[static_cast<size_t>(i)].state = next;
    InvalidateRow(w, i);
    // This is the last step, and nothing of the object is used after it. A result of true
    // therefore does not promise that the window still exists, and callers test that themselves.
    note(LVN_ITEMCHANGED, old);
    return true;
  }

  // Clears the other rows before selecting the given one. With -1 it clears the whole selection
  // and leaves the focus where it is. The row count is read again on each step because handlers
  // may delete rows.
  void SelectOnly(CWnd* w, int item) {
    HWND h = w->m_hWnd;
    for (int j = 0; IsWindow(h) && j < Count(); ++j)
      if (j != item && (m_items[static_cast<size_t>(j)].state & LVIS_SELECTED)) ChangeState(w, j, 0, LVIS_SELECTED);
    if (IsWindow(h) && Valid(item)) ChangeState(w, item, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }

  // The two ends may come in either order and both are included. Focus and mark are left to the
  // caller. Rows outside the range are deselected unless keepOthers is set, which is how Ctrl with
  // Shift adds a range.
  void SelectRange(CWnd* w, int from, int to, bool keepOthers) {
    HWND h = w->m_hWnd;
    int lo = std::min(from, to), hi = std::max(from, to);
    for (int j = 0; IsWindow(h) && j < Count(); ++j) {
      bool inside = j >= lo && j <= hi;
      if (inside) ChangeState(w, j, LVIS_SELECTED, LVIS_SELECTED);
      else if (!keepOthers) ChangeState(w, j, 0, LVIS_SELECTED);
    }
  }

  LRESULT NextItem(int start, UINT flags) const {
    auto matches = [&](int j) {
      UINT s = m_items[static_cast<size_t>(j)].state;
      if ((flags & LVNI_SELECTED) && !(s & LVIS_SELECTED)) return false;
      if ((flags & LVNI_FOCUSED) && !(s & LVIS_FOCUSED)) return false;
      return true;
    };
    // The search goes backwards here, from the row before start; otherwise it goes forwards from
    // the row after it. The start row itself is never returned, and -1 begins at row 0. Flags that
    // name no state match any row.
    if (flags & LVNI_ABOVE) {
      for (int j = std::min(start, Count()) - 1; j >= 0; --j)
        if (matches(j)) return j;
      return -1;
    }
    for (int j = start < 0 ? 0 : start + 1; j < Count(); ++j)
      if (matches(j)) return j;
    return -1;
  }

  LRESULT Find(int start, const LVFINDINFO* info) const {
    if (!info || m_items.empty()) return -1;
    int n = Count();
    int from = start < 0 ? 0 : start + 1;
    // Number of rows to look at. With 10 rows and start 7 the search begins at 8: without wrapping
    // it looks at 2 rows, with wrapping at all 10, the start row last.
    int steps = (info->flags & LVFI_WRAP) ? n : n - std::min(from, n);
    for (int k = 0; k < steps; ++k) {
      int j = (from + k) % n;
      const Item& it = m_items[static_cast<size_t>(j)];
      // A search by parameter takes precedence, and the string flags are then not looked at.
      if (info->flags & LVFI_PARAM) {
        if (it.param == info->lParam) return j;
        continue;
      }
      if (!(info->flags & (LVFI_STRING | LVFI_PARTIAL)) || !info->psz) continue;
      const std::string& text = it.texts[0];
      size_t length = strlen(info->psz);
      bool hit = (info->flags & LVFI_PARTIAL) ? strncasecmp(text.c_str(), info->psz, length) == 0
                                               : strcasecmp(text.c_str(), info->psz) == 0;
      if (hit) return j;
    }
    return -1;
  }

  // ---- Columns ------------------------------------------------------------------------------

  static HDITEM ToHeaderItem(const LVCOLUMN& c, int fmt) {
    HDITEM hd;
    hd.mask = HDI_FORMAT;
    // The list's and the header's alignment values are the same, so the bits are copied as they
    // are. The format is always sent, which is why callers pass the column's full current format
    // and not only what changed.
    hd.fmt = HDF_STRING | (fmt & HDF_JUSTIFYMASK);
    if (c.mask & LVCF_WIDTH) {
      hd.mask |= HDI_WIDTH;
      hd.cxy = c.cx;
    }
    if (c.mask & LVCF_TEXT) {
      hd.mask |= HDI_TEXT;
      hd.pszText = c.pszText;
    }
    if (c.mask & LVCF_IMAGE) {
      hd.mask |= HDI_IMAGE;
      hd.iImage = c.iImage;
      hd.fmt |= HDF_IMAGE;
    }
    if (c.mask & LVCF_ORDER) {
      hd.mask |= HDI_ORDER;
      hd.iOrder = c.iOrder;
    }
    return hd;
  }

  LRESULT InsertColumn(CWnd* w, int index, const LVCOLUMN* c) {
    if (!c || index < 0 || !m_header) return -1;
    int fmt = (c->mask & LVCF_FMT) ? c->fmt : LVCFMT_LEFT;
    HDITEM hd = ToHeaderItem(*c, fmt);
    // The header goes first and its answer is the index used from here on, so m_columns stays in
    // step with it even if it places the column elsewhere than asked.
    int at = static_cast<int>(::SendMessage(m_header, HDM_INSERTITEM, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&hd)));
    if (at < 0) return -1;
    Column col;
    col.fmt = fmt;
    col.subItem = (c->mask & LVCF_SUBITEM) ? c->iSubItem : at;
    bool first = m_columns.empty();
    m_columns.insert(m_columns.begin() + std::min<size_t>(static_cast<size_t>(at), m_columns.size()), col);
    // The label stays the first column's text; a column inserted later gets empty texts.
    if (!first && at >= 1) {
      // Rows whose texts end before the new column need no entry, since missing texts read as
      // empty. Inserting into the middle moves the later texts along with their columns.
      for (Item& it : m_items)
        if (static_cast<size_t>(at) <= it.texts.size()) it.texts.insert(it.texts.begin() + at, std::string());
    }
    UpdateLayout(w);
    w->Invalidate();
    return at;
  }

  LRESULT DeleteColumn(CWnd* w, int index) {
    if (index < 0 || index >= static_cast<int>(m_columns.size())) return FALSE;
    // The header is asked first; if it refuses, columns and texts stay as they were and still
    // match it.
    if (!::SendMessage(m_header, HDM_DELETEITEM, static_cast<WPARAM>(index), 0)) return FALSE;
    m_columns.erase(m_columns.begin() + index);
    // Deleting column 0 removes no text, so each row keeps the label that searching and sorted
    // insertion read.
    if (index >= 1)
      for (Item& it : m_items)
        if (static_cast<size_t>(index) < it.texts.size()) it.texts.erase(it.texts.begin() + index);
    UpdateLayout(w);
    w->Invalidate();
    return TRUE;
  }

  LRESULT GetColumn(int index, LVCOLUMN* c) const {
    if (!c || index < 0 || index >= static_cast<int>(m_columns.size())) return FALSE;
    HDITEM hd;
    hd.mask = HDI_WIDTH | HDI_ORDER | HDI_IMAGE;
    // The header writes the heading straight into the caller's buffer. Format and sub-item come
    // from m_columns instead, the remaining fields from the header.
    if ((c->mask & LVCF_TEXT) && c->pszText && c->cchTextMax > 0) {
      hd.mask |= HDI_TEXT;
      hd.pszText = c->pszText;
      hd.cchTextMax = c->cchTextMax;
    }
    if (!::SendMessage(m_header, HDM_GETITEM, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&hd))) return FALSE;
    const Column& col = m_columns[static_cast<size_t>(index)];
    if (c->mask & LVCF_FMT) c->fmt = col.fmt;
    if (c->mask & LVCF_WIDTH) c->cx = hd.cxy;
    if (c->mask & LVCF_SUBITEM) c->iSubItem = col.subItem;
    if (c->mask & LVCF_IMAGE) c->iImage = hd.iImage;
    if (c->mask & LVCF_ORDER) c->iOrder = hd.iOrder;
    return TRUE;
  }

  LRESULT SetColumn(CWnd* w, int index, const LVCOLUMN* c) {
    if (!c || index < 0 || index >= static_cast<int>(m_columns.size())) return FALSE;
    Column& col = m_columns[static_cast<size_t>(index)];
    // The stored format is updated before the header item is built. When the caller leaves the
    // format out, the header thus gets the present alignment again and not a default.
    if (c->mask & LVCF_FMT) col.fmt = c->fmt;
    if (c->mask & LVCF_SUBITEM) col.subItem = c->iSubItem;
    HDITEM hd = ToHeaderItem(*c, col.fmt);
    HWND h = w->m_hWnd;
    LRESULT ok = ::SendMessage(m_header, HDM_SETITEM, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&hd));
    if (IsWindow(h)) w->Invalidate();
    return ok;
  }

  int ColumnWidth(int index) const {
    HDITEM hd;
    hd.mask = HDI_WIDTH;
    if (!::SendMessage(m_header, HDM_GETITEM, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&hd))) return 0;
    return hd.cxy;
  }

  int TextWidth(CWnd* w, const char* text) {
    CClientDC dc(w);
    // Measures with the font that Paint uses, so that automatic widths fit what is drawn.
    if (m_font && GdiIsValid(m_font)) dc.SelectObject(m_font);
    return static_cast<int>(dc.GetTextExtent(CString(text)).cx);
  }

  LRESULT SetColumnWidth(CWnd* w, int index, int cx) {
    if (index < 0 || index >= static_cast<int>(m_columns.size())) return FALSE;
    if (cx == LVSCW_AUTOSIZE || cx == LVSCW_AUTOSIZE_USEHEADER) {
      int widest = 0;
      for (size_t i = 0; i < m_items.size(); ++i) widest = std::max(widest, TextWidth(w, Text(static_cast<int>(i), index).c_str()));
      // Room for the padding on both sides, and for the image in column 0. A widest text of 80
      // pixels with images 16 wide gives 80 + 12 + 18 = 110.
      widest += 2 * kCellPadding + (index == 0 ? ImageWidth() : 0);
      if (cx == LVSCW_AUTOSIZE_USEHEADER) {
        char text[260] = {0};
        HDITEM hd;
        hd.mask = HDI_TEXT;
        hd.pszText = text;
        hd.cchTextMax = sizeof text;
        ::SendMessage(m_header, HDM_GETITEM, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&hd));
        widest = std::max(widest, TextWidth(w, text) + 2 * kCellPadding + 4);
        // The last column in display order takes up the rest of the width.
        std::vector<ColumnSpan> cols = Columns(w);
        // Only for LVSCW_AUTOSIZE_USEHEADER: if the last column starts at 250 in a client area 400
        // wide, it becomes at least 150 wide.
        if (!cols.empty() && cols.back().index == index) {
          CRect client;
          w->GetClientRect(&client);
          widest = std::max<int>(widest, client.right - cols.back().left);
        }
      }
      cx = widest;
    }
    HDITEM hd;
    hd.mask = HDI_WIDTH;
    hd.cxy = std::max(0, cx);
    // No layout is done here; it follows when the header reports HDN_ITEMCHANGED to HeaderNotify.
    return ::SendMessage(m_header, HDM_SETITEM, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&hd));
  }

  // Notifications of our header: a click becomes LVN_COLUMNCLICK; a width change re-lays the
  // rows; the rest go on to our parent, which may refuse a resize.
  LRESULT HeaderNotify(CWnd* w, NMHDR* hdr) {
    if (!hdr || hdr->hwndFrom != m_header) return 0;
    auto* nm = reinterpret_cast<NMHEADER*>(hdr);
    if (hdr->code == HDN_ITEMCLICK) {
      NMLISTVIEW click;
      click.iItem = -1;
      click.iSubItem = nm->iItem;
      NotifyParent(w, LVN_COLUMNCLICK, &click.hdr);
      return 0;
    }
    HWND h = w->m_hWnd;
    LRESULT result = 0;
    // The parent hears of the change before the list reacts, and its answer is returned to the
    // header, which is how a refusal gets there.
    if (CWnd* parent = w->GetParent()) result = parent->SendMessage(WM_NOTIFY, hdr->idFrom, reinterpret_cast<LPARAM>(hdr));
    if (hdr->code == HDN_ITEMCHANGED && IsWindow(h)) {
      UpdateLayout(w);
      w->Invalidate();
    }
    // Unless the parent took it, a double click on a divider fits the column to its texts.
    if (hdr->code == HDN_DIVIDERDBLCLICK && !result && IsWindow(h)) SetColumnWidth(w, nm->iItem, LVSCW_AUTOSIZE);
    return result;
  }

  // ---- Scrolling ----------------------------------------------------------------------------

  void ScrollTo(CWnd* w, int top, int scrollX) {
    CRect client;
    w->GetClientRect(&client);
    top = std::clamp(top, 0, std::max(0, Count() - PerPage(w)));
    // Has to be measured while m_scrollX still matches the header's position, because TotalWidth
    // adds the one to extents taken from the other.
    int total = IsReport(w) ? TotalWidth(w) : 0;
    scrollX = std::clamp(scrollX, 0, std::max(0, total - static_cast<int>(client.Width())));
    if (top == m_top && scrollX == m_scrollX) return;
    bool moved = scrollX != m_scrollX;
    m_top = top;
    m_scrollX = scrollX;
    // Cells take their horizontal position from the header, so it must move before the repaint. A
    // purely vertical scroll leaves it alone.
    if (moved) LayoutHeader(w);
    w->Invalidate();
    if (w->IsWindowVisible()) PaintNonClient(w);
  }

  LRESULT EnsureVisible(CWnd* w, int i, bool partialOK) {
    if (!Valid(i)) return FALSE;
    // At least 1, so that the row asked for stays the first visible one even in a window too low
    // for a whole row.
    int perPage = std::max(1, PerPage(w));
    int top = m_top;
    if (i < top) top = i;
    else if (i >= top + perPage) {
      CRect client;
      w->GetClientRect(&client);
      // With partialOK, a row cut off by the bottom edge counts as visible. ButtonDown uses this
      // so that a row does not jump away under the mouse between press and release. Otherwise the
      // list scrolls just far enough: with 10 rows to a page from row 0, row 12 makes row 3 the
      // first.
      bool partlyShown = partialOK && m_rowsTop + (i - top) * m_rowHeight < client.bottom;
      if (!partlyShown) top = i - perPage + 1;
    }
    ScrollTo(w, top, m_scrollX);
    return TRUE;
  }

  void VScroll(CWnd* w, UINT code, UINT pos) {
    std::optional<int> top = RowForScrollCode(code, pos, m_top, std::max(1, PerPage(w)), Count());
    if (!top) return;
    ScrollTo(w, *top, m_scrollX);
  }

  void HScroll(CWnd* w, UINT code, UINT pos) {
    CRect client;
    w->GetClientRect(&client);
    int page = std::max<int>(1, client.Width());
    int x = m_scrollX;
    switch (code) {
      case SB_LINELEFT: x -= kHScrollLine; break;
      case SB_LINERIGHT: x += kHScrollLine; break;
      case SB_PAGELEFT: x -= page; break;
      case SB_PAGERIGHT: x += page; break;
      case SB_THUMBTRACK: case SB_THUMBPOSITION: x = static_cast<int>(pos); break;
      case SB_LEFT: x = 0; break;
      // Deliberately too far; ScrollTo limits it. A total width of 500 in a client area of 300
      // ends at 200.
      case SB_RIGHT: x = TotalWidth(w); break;
      default: return;
    }
    ScrollTo(w, m_top, x);
  }

  void PaintNonClient(CWnd* w) { m_bars.PaintNonClient(w); }

  // ---- Mouse and keyboard -------------------------------------------------------------------

  void InvalidateRow(CWnd* w, int i) {
    if (!Valid(i)) return;
    CRect client;
    w->GetClientRect(&client);
    CRect row = RowRect(w, i);
    // The whole client width is invalidated and not only the columns' extent, so nothing beside
    // the last column is left stale.
    row.left = client.left;
    row.right = client.right;
    w->InvalidateRect(&row);
  }

  void ButtonDown(CWnd* w, CPoint p, UINT flags, bool dbl) {
    HWND h = w->m_hWnd;
    // Taking the focus notifies the parent, which may destroy the list before the press is
    // handled.
    if (::GetFocus() != h) w->SetFocus();
    if (!IsWindow(h)) return;
    LVHITTESTINFO info;
    info.pt = p;
    int item = static_cast<int>(HitTest(w, &info, false));
    bool single = (w->GetStyle() & LVS_SINGLESEL) != 0;
    // With LVS_SINGLESEL both modifier keys are ignored and the press counts as a plain one.
    bool ctrl = (flags & MK_CONTROL) && !single;
    bool shift = (flags & MK_SHIFT) && !single;
    if (item < 0) {
      if (!ctrl && !shift) SelectOnly(w, -1);
    } else if (shift) {
      // The mark stays put while Shift is used, so ranges pivot on it: with the mark at 2,
      // pressing on 5 selects 2 to 5, and pressing on 1 afterwards selects 1 to 2. Without a valid
      // mark the range begins at the pressed row.
      int anchor = Valid(m_anchor) ? m_anchor : item;
      SelectRange(w, anchor, item, ctrl);
      if (IsWindow(h) && Valid(item)) ChangeState(w, item, LVIS_FOCUSED, LVIS_FOCUSED);
      if (IsWindow(h)) m_anchor = anchor;
    } else if (ctrl) {
      UINT selected = m_items[static_cast<size_t>(item)].state & LVIS_SELECTED;
      ChangeState(w, item, (selected ? 0 : LVIS_SELECTED) | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
      if (IsWindow(h)) m_anchor = item;
    } else {
      SelectOnly(w, item);
      if (IsWindow(h)) m_anchor = item;
    }
    // A parent may have destroyed the list while hearing of the change: touch nothing then.
    if (!IsWindow(h)) return;
    if (Valid(item)) EnsureVisible(w, item, true);
    if (dbl) {
      // The press that made the double click sends no NM_CLICK of its own.
      m_leftDown = false;
      if (GetCapture() == h) ReleaseCapture();
      Activate(w, NM_DBLCLK, p, flags);
      if (IsWindow(h) && item >= 0) Activate(w, LVN_ITEMACTIVATE, p, flags);
      return;
    }
    // NM_CLICK waits for the release and reports the place of the press, so it names the row that
    // was pressed even if the mouse moved. The capture brings the release here when it happens
    // outside the window.
    m_leftDown = true;
    m_downPoint = p;
    m_downFlags = flags;
    w->SetCapture();
  }

  void LeftUp(CWnd* w, CPoint p) {
    HWND h = w->m_hWnd;
    // A release that ends a scroll bar action belongs to the bars and must not count as a click.
    if (m_bars.ButtonUp(w, p)) return;
    if (!m_leftDown) return;
    // Cleared before the capture is released, because ReleaseCapture sends WM_CAPTURECHANGED back
    // into this object.
    m_leftDown = false;
    if (GetCapture() == h) ReleaseCapture();
    if (IsWindow(h)) Activate(w, NM_CLICK, m_downPoint, m_downFlags);
  }

  void RightDown(CWnd* w, CPoint p) {
    HWND h = w->m_hWnd;
    if (::GetFocus() != h) w->SetFocus();
    if (!IsWindow(h)) return;
    LVHITTESTINFO info;
    info.pt = p;
    int item = static_cast<int>(HitTest(w, &info, false));
    if (item < 0) SelectOnly(w, -1);
    else if (!(m_items[static_cast<size_t>(item)].state & LVIS_SELECTED)) {
      SelectOnly(w, item);
      if (IsWindow(h)) m_anchor = item;
    } else {
      // A right press on a row that is already selected keeps the whole selection, so a context
      // menu can apply to all of it; only the focus moves.
      ChangeState(w, item, LVIS_FOCUSED, LVIS_FOCUSED);
    }
    if (IsWindow(h)) m_rightDown = true;
  }

  // NM_CLICK, NM_DBLCLK, NM_RCLICK, LVN_ITEMACTIVATE: the row and column under the point.
  void Activate(CWnd* w, UINT code, CPoint p, UINT flags) {
    LVHITTESTINFO info;
    info.pt = p;
    // Tests with sub-items, so the column is reported even where the press itself did not select
    // the row for want of full-row selection.
    HitTest(w, &info, true);
    NMITEMACTIVATE nm;
    nm.iItem = info.iItem;
    nm.iSubItem = info.iItem >= 0 ? info.iSubItem : 0;
    nm.ptAction = p;
    if (Valid(info.iItem)) {
      nm.uNewState = nm.uOldState = m_items[static_cast<size_t>(info.iItem)].state;
      nm.lParam = m_items[static_cast<size_t>(info.iItem)].param;
    }
    if (flags & MK_CONTROL) nm.uKeyFlags |= LVKF_CONTROL;
    if (flags & MK_SHIFT) nm.uKeyFlags |= LVKF_SHIFT;
    NotifyParent(w, code, &nm.hdr);
  }

  bool KeyDown(CWnd* w, UINT vk) {
    HWND h = w->m_hWnd;
    NMLVKEYDOWN kd;
    kd.wVKey = static_cast<WORD>(vk);
    // The parent hears of the key first and may change or empty the list, so the rows, the focus
    // and the page size are read only afterwards.
    NotifyParent(w, LVN_KEYDOWN, &kd.hdr);
    if (!IsWindow(h)) return true;  // gone: nothing more may run for it
    if (m_items.empty()) return false;
    int focus = FocusedItem();
    // One row less than fits, so that a page step keeps one row in view. With 10 whole rows the
    // page is 9, and m_top + 9 is the last whole row shown.
    int page = std::max(1, PerPage(w) - 1);
    int next;
    switch (vk) {
      case VK_UP: next = focus < 0 ? 0 : focus - 1; break;
      case VK_DOWN: next = focus < 0 ? 0 : focus + 1; break;
      case VK_HOME: next = 0; break;
      case VK_END: next = Count() - 1; break;
      // Page keys go to the first or last row in view, and a page on from there.
      case VK_PRIOR: next = focus < 0 ? 0 : focus != m_top ? m_top : focus - page; break;
      // With page 9 and the first visible row 0, a focus on row 3 goes to 9, and the next press
      // goes on to 18. EnsureVisible then makes row 9 the first, so the pattern repeats.
      case VK_NEXT: next = focus < 0 ? 0 : focus != m_top + page ? m_top + page : focus + page; break;
      case VK_SPACE: next = focus < 0 ? 0 : focus; break;
      default: return false;
    }
    next = std::clamp(next, 0, Count() - 1);
    bool single = (w->GetStyle() & LVS_SINGLESEL) != 0;
    bool ctrl = GetKeyState(VK_CONTROL) < 0 && !single;
    bool shift = GetKeyState(VK_SHIFT) < 0 && !single;
    // Space selects the focused row without clearing others; with Ctrl it toggles that row.
    if (vk == VK_SPACE) {
      UINT selected = m_items[static_cast<size_t>(next)].state & LVIS_SELECTED;
      if (ctrl) ChangeState(w, next, (selected ? 0 : LVIS_SELECTED) | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
      else ChangeState(w, next, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
      if (IsWindow(h)) m_anchor = next;
      return true;
    }
    if (ctrl) {
      // Ctrl with a movement key moves only the focus. Selection and mark stay, so separate rows
      // can be picked with Ctrl and Space.
      ChangeState(w, next, LVIS_FOCUSED, LVIS_FOCUSED);
    } else if (shift) {
      int anchor = Valid(m_anchor) ? m_anchor : (focus >= 0 ? focus : next);
      SelectRange(w, anchor, next, false);
      if (IsWindow(h) && Valid(next)) ChangeState(w, next, LVIS_FOCUSED, LVIS_FOCUSED);
      if (IsWindow(h)) m_anchor = anchor;
    } else {
      SelectOnly(w, next);
      if (IsWindow(h)) m_anchor = next;
    }
    if (IsWindow(h) && Valid(next)) EnsureVisible(w, next, false);
    return true;
  }

  // Typing selects the next item whose label starts with what was typed within a second.
  bool TypeAhead(CWnd* w, UINT ch) {
    if (ch < 0x20 || ch == 0x7F || m_items.empty()) return false;
    DWORD now = static_cast<DWORD>(GetMessageTime());
    // The unsigned difference stays right when the millisecond clock wraps: from 0xFFFFFF00 to
    // 0x100 it gives 0x200, or 512 ms.
    bool continuing = !m_typed.empty() && now - m_typedAt <= kTypeAheadMs;
    m_typedAt = now;
    std::string piece;
    if (ch < 0x80) {
      piece.push_back(static_cast<char>(ch));
    } else {
      // Characters beyond ASCII become UTF-8 bytes, which are then compared with the bytes of the
      // labels.
      QString q = QString::fromUcs4(reinterpret_cast<const char32_t*>(&ch), 1);
      piece = q.toStdString();
    }
    // The same character typed again steps through the items starting with it.
    bool repeat = continuing && m_typed == piece;
    // Typing "b" and then "e" searches for "be", while "b" twice keeps searching for "b".
    m_typed = continuing && !repeat ? m_typed + piece : piece;
    int focus = FocusedItem();
    LVFINDINFO find;
    find.flags = LVFI_PARTIAL | LVFI_WRAP;
    find.psz = m_typed.c_str();
    // Find begins after the row it is given. A longer prefix passes the row before the focus, so
    // the focused row is tested again and kept if it still matches: focus 5 starts at 5. A new or
    // repeated character starts at 6 instead.
    int start = continuing && !repeat ? focus - 1 : focus;
    LRESULT hit = Find(start, &find);
    // The character is used up even without a match, and it stays part of the search text for the
    // next one.
    if (hit < 0) return true;
    int item = static_cast<int>(hit);
    HWND h = w->m_hWnd;
    SelectOnly(w, item);
    if (!IsWindow(h)) return true;
    m_anchor = item;
    EnsureVisible(w, item, false);
    return true;
  }

  // ---- Painting -----------------------------------------------------------------------------

  void Paint(CWnd* w) {
    CPaintDC dc(w);
    HWND h = w->m_hWnd;
    CRect client;
    w->GetClientRect(&client);
    if (m_font && GdiIsValid(m_font)) dc.SelectObject(m_font);
    // The area begins below the header. Filling and clipping are limited to it, so a row drawn by
    // the parent cannot reach above the first row.
    CRect area(client.left, m_rowsTop, client.right, client.bottom);
    if (m_bk != CLR_NONE) dc.FillSolidRect(&area, m_bk);
    dc.IntersectClipRect(&area);
    dc.SetBkMode(TRANSPARENT);
    std::vector<ColumnSpan> cols = Columns(w);
    bool focused = ::GetFocus() == h;
    bool ownerDraw = (w->GetStyle() & LVS_OWNERDRAWFIXED) && IsReport(w);
    // Custom draw: the parent (or the reflected control) hears the stages it asks for and may
    // change an item's or a sub-item's colours and font, or draw it itself.
    NMLVCUSTOMDRAW cd;
    // Owner-drawn rows skip custom draw altogether. For the rest, the answer to this first stage
    // decides whether the parent is asked again for each item and after the last one.
    DWORD flags = ownerDraw ? CDRF_DODEFAULT : CustomDraw(w, dc, cd, CDDS_PREPAINT, -1, 0, client);
    if (!IsWindow(h) || (flags & CDRF_SKIPDEFAULT)) return;
    HGDIOBJ rowFont = dc.GetCurrentFont() ? dc.GetCurrentFont()->m_hObject : nullptr;
    for (int i = m_top; IsWindow(h) && i < Count(); ++i) {
      CRect row = RowRect(w, i);
      // Stops at the first row that begins below the client area, so a last row that fits only in
      // part is still drawn.
      if (row.top >= client.bottom) break;
      if (ownerDraw) {
        DrawOwnerRow(w, dc, i, row, focused);
        continue;
      }
      DWORD itemFlags = CDRF_DODEFAULT;
      // The structure is shared by all rows, so the colours are set anew for each one; otherwise a
      // colour the parent chose for one row would carry over to the next.
      cd.clrText = m_text;
      cd.clrTextBk = m_textBk;
      if (flags & CDRF_NOTIFYITEMDRAW) itemFlags = CustomDraw(w, dc, cd, CDDS_ITEMPREPAINT, i, 0, row);
      if (!IsWindow(h) || !Valid(i)) return;
      if (!(itemFlags & CDRF_SKIPDEFAULT)) DrawRow(w, dc, i, row, cols, focused, itemFlags, cd);
      if (!IsWindow(h) || !Valid(i)) return;
      // Takes back a font that the parent may have selected into the device context for this row.
      if (rowFont) dc.SelectObject(rowFont);
      if (itemFlags & CDRF_NOTIFYPOSTPAINT) CustomDraw(w, dc, cd, CDDS_ITEMPOSTPAINT, i, 0, row);
    }
    if (!IsWindow(h)) return;
    if ((m_exStyle & LVS_EX_GRIDLINES) && IsReport(w)) {
      CPen pen(PS_SOLID, 1, GetSysColor(COLOR_BTNFACE));
      CPen* old = dc.SelectObject(&pen);
      for (const ColumnSpan& c : cols) {
        dc.MoveTo(c.right - 1, m_rowsTop);
        dc.LineTo(c.right - 1, client.bottom);
      }
      // Horizontal lines run on to the bottom of the client area, below the last row as well. With
      // m_rowsTop 20 and rows of 17 they lie at 36, 53, 70 and so on, the last pixel line of each
      // row.
      for (int y = m_rowsTop + m_rowHeight - 1; y < client.bottom; y += m_rowHeight) {
        dc.MoveTo(client.left, y);
        dc.LineTo(client.right, y);
      }
      // The local pen must leave the device context before it is destroyed at the end of this
      // block.
      dc.SelectObject(old);
    }
    if (flags & CDRF_NOTIFYPOSTPAINT) CustomDraw(w, dc, cd, CDDS_POSTPAINT, -1, 0, client);
  }

  DWORD CustomDraw(CWnd* w, CDC& dc, NMLVCUSTOMDRAW& cd, DWORD stage, int item, int sub, const CRect& rc) {
    // Fills in what describes the stage but leaves the two colours alone: the caller sets them
    // beforehand and finds the parent's changes in the same structure afterwards. Item -1 stands
    // for the control as a whole and is reported as item 0 without state.
    cd.nmcd.dwDrawStage = stage;
    cd.nmcd.hdc = dc.GetSafeHdc();
    cd.nmcd.rc = rc;
    cd.nmcd.dwItemSpec = item < 0 ? 0 : static_cast<uintptr_t>(item);
    cd.nmcd.uItemState = 0;
    cd.nmcd.lItemlParam = 0;
    if (Valid(item)) {
      UINT state = m_items[static_cast<size_t>(item)].state;
      bool focused = ::GetFocus() == w->m_hWnd;
      if (state & LVIS_SELECTED) cd.nmcd.uItemState |= CDIS_SELECTED;
      if ((state & LVIS_FOCUSED) && focused) cd.nmcd.uItemState |= CDIS_FOCUS;
      cd.nmcd.lItemlParam = m_items[static_cast<size_t>(item)].param;
    }
    cd.iSubItem = sub;
    return static_cast<DWORD>(NotifyParent(w, NM_CUSTOMDRAW, &cd.nmcd.hdr));
  }

  void DrawOwnerRow(CWnd* w, CDC& dc, int i, const CRect& row, bool focused) {
    const Item& it = m_items[static_cast<size_t>(i)];
    DRAWITEMSTRUCT dis;
    dis.CtlType = ODT_LISTVIEW;
    dis.CtlID = static_cast<UINT>(w->GetDlgCtrlID());
    dis.itemID = static_cast<UINT>(i);
    dis.itemAction = ODA_DRAWENTIRE;
    // The selection is reported whether or not the list has the focus, and the focus only when it
    // does; the drawing code decides how to show a selection in an inactive list.
    dis.itemState = ((it.state & LVIS_SELECTED) ? ODS_SELECTED : 0) | ((it.state & LVIS_FOCUSED) && focused ? ODS_FOCUS : 0);
    dis.hwndItem = w->m_hWnd;
    dis.hDC = dc.GetSafeHdc();
    dis.rcItem = row;
    dis.itemData = static_cast<uintptr_t>(it.param);
    if (CWnd* parent = w->GetParent()) parent->SendMessage(WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
  }

  // One row; itemFlags and item are what the item's custom-draw stage answered and set.
  void DrawRow(CWnd* w, CDC& dc, int i, const CRect& row, const std::vector<ColumnSpan>& cols, bool focused,
               DWORD itemFlags, const NMLVCUSTOMDRAW& item) {
    HWND h = w->m_hWnd;
    const Item& it = m_items[static_cast<size_t>(i)];
    bool fullRow = (m_exStyle & LVS_EX_FULLROWSELECT) && IsReport(w);
    // Without the focus a selection shows only with LVS_SHOWSELALWAYS, and then in the muted
    // colours chosen below.
    bool selected = (it.state & LVIS_SELECTED) && (focused || (w->GetStyle() & LVS_SHOWSELALWAYS));
    COLORREF selBk = GetSysColor(focused ? COLOR_HIGHLIGHT : COLOR_BTNFACE);
    COLORREF selText = focused ? GetSysColor(COLOR_HIGHLIGHTTEXT) : m_text;
    if (selected && fullRow) dc.FillSolidRect(&row, selBk);
    CRect focusRect = row;
    HGDIOBJ itemFont = dc.GetCurrentFont() ? dc.GetCurrentFont()->m_hObject : nullptr;
    for (const ColumnSpan& c : cols) {
      CRect cell(c.left, row.top, c.right, row.bottom);
      if (cell.IsRectEmpty()) continue;
      // Each cell works on its own copy, so colours set for one sub-item do not reach the next.
      NMLVCUSTOMDRAW cd = item;
      if (itemFlags & CDRF_NOTIFYSUBITEMDRAW) {
        DWORD subFlags = CustomDraw(w, dc, cd, CDDS_ITEMPREPAINT | CDDS_SUBITEM, i, c.index, cell);
        if (!IsWindow(h) || !Valid(i)) return;
        if (subFlags & CDRF_SKIPDEFAULT) continue;
      }
      // The parent's colours are used only if its answer asked for sub-item drawing or reported a
      // new font; otherwise the list's own colours apply, whatever the structure holds.
      bool custom = itemFlags & (CDRF_NEWFONT | CDRF_NOTIFYSUBITEMDRAW);
      COLORREF textColor = custom ? cd.clrText : m_text;
      COLORREF textBk = custom ? cd.clrTextBk : m_textBk;
      const std::string& text = Text(i, c.index);
      bool label = c.index == 0;
      bool highlight = selected && (fullRow || label);
      // Paint has already filled the area with m_bk, so a cell is filled only where its colour
      // really differs, and not over a highlight.
      if (!highlight && textBk != CLR_NONE && textBk != CLR_DEFAULT && textBk != m_bk) dc.FillSolidRect(&cell, textBk);
      CRect textRc = cell;
      if (label) {
        int image = ImageWidth();
        if (image && m_smallImages) {
          int cx = 0, cy = 0;
          m_smallImages->GetIconSize(&cx, &cy);
          m_smallImages->Draw(&dc, it.image, CPoint(cell.left + 1, cell.top + (cell.Height() - cy) / 2), ILD_TRANSPARENT);
        }
        textRc.left += image;
        if (!fullRow) {
          CRect labelRc = textRc;
          // Without full-row selection the highlight and the focus rectangle cover the text and
          // its padding only: a text 60 pixels wide gives 72, or less if the cell ends sooner.
          labelRc.right = std::min<int>(cell.right, textRc.left + dc.GetTextExtent(CString(text)).cx + 2 * kCellPadding);
          if (highlight) dc.FillSolidRect(&labelRc, selBk);
          focusRect = labelRc;
        }
      }
      textRc.DeflateRect(kCellPadding, 0);
      // The first column is always left-aligned, as in the list view this stands in for.
      int fmt = label ? LVCFMT_LEFT : m_columns.size() > static_cast<size_t>(c.index) ? m_columns[static_cast<size_t>(c.index)].fmt : LVCFMT_LEFT;
      UINT align = (fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_RIGHT ? DT_RIGHT
                   : (fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_CENTER ? DT_CENTER
                                                                 : DT_LEFT;
      dc.SetTextColor(highlight ? selText : textColor == CLR_DEFAULT ? m_text : textColor);
      dc.DrawText(CString(text), &textRc, align | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
      if (itemFont) dc.SelectObject(itemFont);  // a sub-item's own font lasts for that sub-item
    }
    if ((it.state & LVIS_FOCUSED) && focused) dc.DrawFocusRect(&focusRect);
  }

  HWND m_header = nullptr;
  // Borrowed from whoever sent WM_SETFONT, who may delete it at any time; hence the GdiIsValid
  // test before it is selected.
  HFONT m_font = nullptr;
  std::vector<Item> m_items;
  // Parallel to the header's items: entry n describes the header item with index n, not the n-th
  // column on screen.
  std::vector<Column> m_columns;
  DWORD m_exStyle = 0;
  COLORREF m_bk = RGB(255, 255, 255);
  COLORREF m_text = RGB(0, 0, 0);
  COLORREF m_textBk = RGB(255, 255, 255);
  CImageList* m_normalImages = nullptr;
  CImageList* m_smallImages = nullptr;
  CImageList* m_stateImages = nullptr;
  int m_rowHeight = 16;
  int m_rowsTop = 0;  // where the first visible row starts: below the header
  int m_top = 0;      // the first visible row
  int m_scrollX = 0;  // horizontal scroll in pixels
  int m_anchor = -1;  // the selection mark: where Shift ranges start
  bool m_inLayout = false;
  // Set during a layout when something it relied on has changed; UpdateLayout then runs another
  // pass.
  bool m_layoutAgain = false;
  // A left press is waiting for its release; m_downPoint and m_downFlags hold where and with which
  // keys it happened.
  bool m_leftDown = false;
  bool m_rightDown = false;
  CPoint m_downPoint;
  UINT m_downFlags = 0;
  std::string m_typed;  // what was typed for the type-ahead search
  DWORD m_typedAt = 0;
  // The scroll bars in the non-client area: rows down, pixels across.
  CNcScrollBars m_bars{[this](CWnd* w, bool vertical) {
    // The bars ask for position, page and total when they need them, so there is no second copy of
    // the scroll state to keep up to date.
    if (vertical) return NcScrollMetrics{m_top, PerPage(w), Count()};
    CRect client;
    w->GetClientRect(&client);
    return NcScrollMetrics{m_scrollX, static_cast<int>(client.Width()), IsReport(w) ? TotalWidth(w) : 0};
  }};
};

}  // namespace

void EnsureListViewClasses() {
  // Registers both classes once, however often a list is created. They belong together because a
  // list makes its header while it is being created.
  static bool done = false;
  if (done) return;
  done = true;
  RegisterWindowClass("SysHeader32", CS_DBLCLKS, &MakeHeaderProc);
  RegisterWindowClass("SysListView32", CS_DBLCLKS, &MakeClassProc<ListProc>, GetSysColorBrush(COLOR_WINDOW));
}

// ---- CListCtrl ----------------------------------------------------------------------------------

BOOL CListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  EnsureListViewClasses();
  return CWnd::Create("SysListView32", "", style, rect, parent, id);
}

BOOL CListCtrl::CreateEx(DWORD exStyle, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  EnsureListViewClasses();
  return CWnd::CreateEx(exStyle, "SysListView32", "", style, rect, parent, id);
}

// A negative width or sub-item means not given: the mask bit stays off, and the window then uses
// the header's own width or the column's index.
int CListCtrl::InsertColumn(int col, const char* heading, int format, int width, int subItem) {
  LVCOLUMN c;
  c.mask = LVCF_FMT | LVCF_TEXT;
  c.fmt = format;
  c.pszText = const_cast<char*>(heading ? heading : "");
  if (width >= 0) {
    c.mask |= LVCF_WIDTH;
    c.cx = width;
  }
  if (subItem >= 0) {
    c.mask |= LVCF_SUBITEM;
    c.iSubItem = subItem;
  }
  return InsertColumn(col, &c);
}

BOOL CListCtrl::GetColumnOrderArray(int* array, int count) const {
  // A negative count means all columns, as many as the header has; the array must have room for
  // that many.
  if (count < 0) {
    CHeaderCtrl* header = GetHeaderCtrl();
    count = header ? header->GetItemCount() : 0;
  }
  return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_GETCOLUMNORDERARRAY, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(array)));
}

CHeaderCtrl* CListCtrl::GetHeaderCtrl() const {
  HWND h = reinterpret_cast<HWND>(::SendMessage(m_hWnd, LVM_GETHEADER));
  // Gives null if the header's window is missing or is attached to an object that is not a
  // CHeaderCtrl.
  return dynamic_cast<CHeaderCtrl*>(CWnd::FromHandle(h));
}

int CListCtrl::InsertItem(int index, const char* text) {
  return InsertItem(LVIF_TEXT, index, text, 0, 0, 0, 0);
}

int CListCtrl::InsertItem(int index, const char* text, int image) {
  return InsertItem(LVIF_TEXT | LVIF_IMAGE, index, text, 0, 0, image, 0);
}

// Fields that the mask does not name are still filled in but ignored by the window. A null text
// becomes an empty one, as the label always is a string.
int CListCtrl::InsertItem(UINT mask, int index, const char* text, UINT state, UINT stateMask, int image, LPARAM lParam) {
  LVITEM item;
  item.mask = mask;
  item.iItem = index;
  item.pszText = const_cast<char*>(text ? text : "");
  item.state = state;
  item.stateMask = stateMask;
  item.iImage = image;
  item.lParam = lParam;
  return InsertItem(&item);
}

BOOL CListCtrl::SetItem(int index, int subItem, UINT mask, const char* text, int image, UINT state, UINT stateMask,
                        LPARAM lParam) {
  LVITEM item;
  item.mask = mask;
  item.iItem = index;
  item.iSubItem = subItem;
  item.pszText = const_cast<char*>(text);
  item.iImage = image;
  item.state = state;
  item.stateMask = stateMask;
  item.lParam = lParam;
  return SetItem(&item);
}

BOOL CListCtrl::SetItemText(int index, int subItem, const char* text) {
  LVITEM item;
  item.iSubItem = subItem;
  item.pszText = const_cast<char*>(text ? text : "");
  return static_cast<BOOL>(SendMessage(LVM_SETITEMTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
}

int CListCtrl::GetItemText(int index, int subItem, char* buffer, int length) const {
  LVITEM item;
  item.iSubItem = subItem;
  item.pszText = buffer;
  item.cchTextMax = length;
  return static_cast<int>(::SendMessage(m_hWnd, LVM_GETITEMTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
}

CString CListCtrl::GetItemText(int index, int subItem) const {
  // Grows the buffer until the text fits with room to spare.
  for (int size = 256; size <= (1 << 20); size *= 4) {
    std::string buffer(static_cast<size_t>(size), '\0');
    int length = GetItemText(index, subItem, buffer.data(), size);
    // A copy that comes near the buffer's size may have been cut, so a larger one is tried: a text
    // of 300 bytes is not accepted at 256, while at 1024 its length is below 1020. An invalid row
    // gives length 0 and ends at the first size.
    if (length < size - 4) return CString(std::string(buffer.data(), static_cast<size_t>(std::max(0, length))));
  }
  return CString();
}

BOOL CListCtrl::SetItemData(int index, DWORD_PTR data) {
  LVITEM item;
  item.mask = LVIF_PARAM;
  item.iItem = index;
  item.lParam = static_cast<LPARAM>(data);
  return SetItem(&item);
}

DWORD_PTR CListCtrl::GetItemData(int index) const {
  LVITEM item;
  item.mask = LVIF_PARAM;
  item.iItem = index;
  // An invalid row gives 0, the same as a row whose data is 0.
  return GetItem(&item) ? static_cast<DWORD_PTR>(item.lParam) : 0;
}

BOOL CListCtrl::SetItemState(int index, UINT state, UINT mask) {
  LVITEM item;
  item.state = state;
  item.stateMask = mask;
  // Index -1 is passed on unchanged and makes the window apply the state to all rows.
  return SetItemState(index, &item);
}

POSITION CListCtrl::GetFirstSelectedItemPosition() const {
  int first = GetNextItem(-1, LVNI_SELECTED);
  // A position is the row index plus one, so that row 0 is not mistaken for the null that ends the
  // walk.
  return first < 0 ? nullptr : reinterpret_cast<POSITION>(static_cast<intptr_t>(first) + 1);
}

int CListCtrl::GetNextSelectedItem(POSITION& pos) const {
  // Returns the row that pos stands for and moves pos to the next selected one. With pos 3 it
  // returns row 2; if row 5 is selected next, pos becomes 6. The position is only an index, so
  // deleting rows during the walk shifts what it means.
  int current = static_cast<int>(reinterpret_cast<intptr_t>(pos)) - 1;
  int next = GetNextItem(current, LVNI_SELECTED);
  pos = next < 0 ? nullptr : reinterpret_cast<POSITION>(static_cast<intptr_t>(next) + 1);
  return current;
}

BOOL CListCtrl::GetItemRect(int index, RECT* r, UINT code) const {
  if (!r) return FALSE;
  // The area code travels to the window in the left field, which the answer then overwrites.
  r->left = static_cast<LONG>(code);
  return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(r)));
}

BOOL CListCtrl::GetSubItemRect(int index, int subItem, int area, CRect& r) const {
  RECT rc;
  rc.top = subItem;
  rc.left = area;
  BOOL ok = static_cast<BOOL>(::SendMessage(m_hWnd, LVM_GETSUBITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&rc)));
  // The caller's rectangle changes only on success.
  if (ok) r = rc;
  return ok;
}

int CListCtrl::HitTest(CPoint pt, UINT* flags) const {
  LVHITTESTINFO info;
  info.pt = pt;
  int item = HitTest(&info);
  if (flags) *flags = info.flags;
  return item;
}

BOOL CListCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // Takes only the list's own rows. A draw request for another control type, such as the header,
  // goes on to the base class.
  if (message == WM_DRAWITEM && reinterpret_cast<LPDRAWITEMSTRUCT>(lParam)->CtlType == ODT_LISTVIEW) {
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    if (result) *result = TRUE;
    return TRUE;
  }
  return CWnd::OnChildNotify(message, wParam, lParam, result);
}
