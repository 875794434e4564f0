/*
 * Implements the window procedures behind the tab, slider and progress bar controls, and the
 * wrapper members that need more than one line. A wrapper call becomes a window message, the
 * matching Proc changes its own fields, and a later WM_PAINT draws from those fields. User input
 * takes the same path but also tells the parent, while changes made by message are silent. The
 * window classes must be registered before a control can be created, so each Create calls
 * EnsureCommonControlClasses first. Since a parent may destroy the control while handling a
 * notification, several paths check IsWindow before going on.
 */
#include "ui_common_controls.h"

#include <algorithm>
#include <string>
#include <vector>

#include "ui_control_util.h"
#include "ui_dc.h"
#include "ui_gdi.h"
#include "ui_imagelist.h"

namespace {

LRESULT Notify(CWnd* w, UINT code, NMHDR* hdr) { return NotifyParent(w, code, hdr); }

// ---- Tab control --------------------------------------------------------------------------------

class TabProc : public CWindowClassProc {
 public:
  // Returns true once the message is answered, with the answer in *r; false means this procedure
  // gives no answer. It also calls itself for TCM_HITTEST and TCM_ADJUSTRECT, so clicks, pointer
  // tests and painting share one geometry.
  bool Proc(CWnd* w, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) override {
    switch (m) {
      case TCM_INSERTITEM: {
        auto* item = reinterpret_cast<TCITEM*>(lp);
        Item it;
        if (item) Apply(it, *item);
        // An index past the end appends. That includes -1, which becomes a huge unsigned value in
        // wParam.
        size_t at = std::min<size_t>(wp, m_items.size());
        m_items.insert(m_items.begin() + static_cast<long>(at), it);
        // Inserting at or before the selected tab moves the index along with it: with m_cur 1, an
        // insert at 0 makes it 2. An empty control has m_cur -1, so its first tab becomes the
        // selected one, without a notification.
        if (m_cur >= static_cast<int>(at)) ++m_cur;
        if (m_cur < 0) m_cur = 0;
        w->Invalidate();
        *r = static_cast<LRESULT>(at);
        return true;
      }
      case TCM_DELETEITEM:
        if (wp >= m_items.size()) { *r = FALSE; return true; }
        m_items.erase(m_items.begin() + static_cast<long>(wp));
        // Keeps the index inside the shortened list: with three tabs and the last one selected,
        // deleting that one moves m_cur from 2 to 1. Deleting the only tab gives -1, meaning no
        // selection.
        if (m_cur >= static_cast<int>(m_items.size())) m_cur = static_cast<int>(m_items.size()) - 1;
        w->Invalidate();
        *r = TRUE;
        return true;
      case TCM_DELETEALLITEMS:
        m_items.clear();
        m_cur = -1;
        w->Invalidate();
        *r = TRUE;
        return true;
      case TCM_GETITEMCOUNT:
        *r = static_cast<LRESULT>(m_items.size());
        return true;
      case TCM_GETCURSEL:
        *r = m_cur;
        return true;
      case TCM_SETCURSEL: {
        int old = m_cur;
        // An index out of range leaves the selection alone and answers -1; otherwise the answer is
        // the previous selection. The parent is not notified, unlike in ChangeSelection.
        if (wp < m_items.size()) {
          m_cur = static_cast<int>(wp);
          w->Invalidate();
        } else {
          old = -1;
        }
        *r = old;
        return true;
      }
      case TCM_GETITEM: case TCM_SETITEM: {
        auto* item = reinterpret_cast<TCITEM*>(lp);
        if (!item || wp >= m_items.size()) { *r = FALSE; return true; }
        Item& it = m_items[wp];
        if (m == TCM_SETITEM) {
          Apply(it, *item);
          w->Invalidate();
        } else {
          // Text goes into the caller's buffer, so the caller must set both pszText and
          // cchTextMax; without them the text is skipped and the call still succeeds.
          if ((item->mask & TCIF_TEXT) && item->pszText && item->cchTextMax > 0)
            CopyTextBounded(item->pszText, static_cast<size_t>(item->cchTextMax), it.text);
          if (item->mask & TCIF_PARAM) item->lParam = it.param;
          if (item->mask & TCIF_IMAGE) item->iImage = it.image;
        }
        *r = TRUE;
        return true;
      }
      case TCM_GETITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lp);
        if (!rect || wp >= m_items.size()) { *r = FALSE; return true; }
        *rect = ItemRect(w, static_cast<int>(wp));
        *r = TRUE;
        return true;
      }
      case TCM_HITTEST: {
        auto* info = reinterpret_cast<TCHITTESTINFO*>(lp);
        *r = -1;
        if (!info) return true;
        // Stays at this value when the point is on no tab, so the caller can rely on flags even
        // when the answer is -1.
        info->flags = TCHT_NOWHERE;
        for (size_t i = 0; i < m_items.size(); ++i) {
          CRect item = ItemRect(w, static_cast<int>(i));
          if (!item.PtInRect(info->pt)) continue;
          // The icon and the caption as Paint places them; the rest of the tab is on the item.
          CRect icon, label;
          ItemParts(w, static_cast<int>(i), item, &icon, &label);
          if (icon.PtInRect(info->pt)) info->flags = TCHT_ONITEMICON;
          else if (label.PtInRect(info->pt)) info->flags = TCHT_ONITEMLABEL;
          else info->flags = TCHT_ONITEM;
          *r = static_cast<LRESULT>(i);
          break;
        }
        return true;
      }
      case TCM_SETIMAGELIST: {
        CImageList* old = m_images;
        m_images = reinterpret_cast<CImageList*>(lp);
        w->Invalidate();
        *r = reinterpret_cast<LRESULT>(old);
        return true;
      }
      case TCM_GETIMAGELIST:
        *r = reinterpret_cast<LRESULT>(m_images);
        return true;
      case WM_NCHITTEST: {
        // Over its empty parts the control lets the pointer through to its parent.
        CPoint p(static_cast<short>(LOWORD(static_cast<DWORD>(lp))), static_cast<short>(HIWORD(static_cast<DWORD>(lp))));
        w->ScreenToClient(&p);
        CRect client;
        w->GetClientRect(&client);
        // A point outside the client area is left unanswered, so only the inside is divided into
        // tabs and see-through parts.
        if (!client.PtInRect(p)) return false;
        // Reuses the hit test in client coordinates: a tab answers HTCLIENT, while the page area
        // and the empty end of the tab row answer HTTRANSPARENT.
        TCHITTESTINFO info;
        info.pt = p;
        LRESULT hit = -1;
        Proc(w, TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&info), &hit);
        *r = hit >= 0 ? HTCLIENT : HTTRANSPARENT;
        return true;
      }
      case WM_GETDLGCODE:
        *r = DLGC_WANTARROWS;
        return true;
      case WM_KEYDOWN:
        if ((wp == VK_LEFT || wp == VK_RIGHT) && m_cur >= 0) {
          int next = m_cur + (wp == VK_LEFT ? -1 : 1);
          // The selection stops at the first and last tab instead of wrapping, but the key still
          // counts as handled there.
          if (next >= 0 && next < static_cast<int>(m_items.size())) ChangeSelection(w, next);
          *r = 0;
          return true;
        }
        return false;
      case TCM_ADJUSTRECT: {
        auto* rect = reinterpret_cast<RECT*>(lp);
        if (!rect) { *r = 0; return true; }
        int row = m_itemHeight;
        bool bottom = (w->GetStyle() & TCS_BOTTOM) != 0;
        CRect rc(*rect);
        // A nonzero wParam turns a page rectangle into the whole control's rectangle, zero does
        // the reverse, and the two undo each other. With a 20 pixel row on top, a control of
        // (0,0,200,100) gives a page of (2,22,198,98).
        if (wp) rc.InflateRect(2, bottom ? 2 : row + 2, 2, bottom ? row + 2 : 2);
        else rc.DeflateRect(2, bottom ? 2 : row + 2, 2, bottom ? row + 2 : 2);
        *rect = rc;
        *r = 0;
        return true;
      }
      case TCM_SETITEMSIZE: {
        LRESULT old = MAKELRESULT(m_fixedWidth, m_itemHeight);
        // A width of 0 goes back to measured tabs, whereas a height of 0 keeps the current one.
        // The answer packs the old width and height into the low and high words.
        m_fixedWidth = LOWORD(static_cast<DWORD>(lp));
        if (HIWORD(static_cast<DWORD>(lp))) m_itemHeight = HIWORD(static_cast<DWORD>(lp));
        w->Invalidate();
        *r = old;
        return true;
      }
      case TCM_SETMINTABWIDTH: {
        int old = m_minWidth;
        m_minWidth = static_cast<int>(lp);
        *r = old;
        return true;
      }
      case WM_LBUTTONDOWN: {
        TCHITTESTINFO info;
        info.pt = CPoint(lp);
        LRESULT hit = 0;
        Proc(w, TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&info), &hit);
        // A click on the tab that is already selected sends no notification.
        if (hit >= 0 && hit != m_cur) ChangeSelection(w, static_cast<int>(hit));
        *r = 0;
        return true;
      }
      // Claims the erase as done because Paint fills the whole client area itself; erasing first
      // would only add flicker.
      case WM_ERASEBKGND:
        *r = TRUE;
        return true;
      case WM_PAINT:
        Paint(w);
        *r = 0;
        return true;
      default:
        return false;
    }
  }

 private:
  // Holds its own copy of the caption, so the caller's string is needed only during the insert or
  // set message. An image of -1 means no icon.
  struct Item {
    std::string text;
    int image = -1;
    LPARAM param = 0;
  };

  // A change by the user (click or arrow key): the parent (or the reflected control) may refuse it.
  void ChangeSelection(CWnd* w, int index) {
    NMHDR hdr;
    HWND h = w->m_hWnd;
    // A nonzero answer to TCN_SELCHANGING refuses the change. The handler may also have destroyed
    // the window, so the saved handle is tested before any member or w is used again.
    if (Notify(w, TCN_SELCHANGING, &hdr) || !IsWindow(h)) return;
    // Set before TCN_SELCHANGE goes out, so a handler that asks for the current selection gets the
    // new tab.
    m_cur = index;
    w->Invalidate();
    Notify(w, TCN_SELCHANGE, &hdr);
  }

  // Gives 0 when there is no image list, the index is outside it or the size can't be read.
  // Callers take 0 to mean no icon and drop the gap beside it too.
  int IconWidth(int image, int* height = nullptr) const {
    int cx = 0, cy = 0;
    if (!m_images || image < 0 || image >= m_images->GetImageCount() || !m_images->GetIconSize(&cx, &cy)) cx = cy = 0;
    if (height) *height = cy;
    return cx;
  }

  // The icon and the caption inside an item rectangle, side by side and centred together.
  void ItemParts(CWnd* w, int index, const CRect& item, CRect* icon, CRect* label) {
    const Item& it = m_items[static_cast<size_t>(index)];
    int ih = 0;
    int iw = IconWidth(it.image, &ih);
    // Measuring has to work outside WM_PAINT as well, for hit tests, so it opens its own DC. It
    // selects the same font as Paint, or the measured caption would not match the drawn one.
    CClientDC dc(w);
    SelectWindowFont(w, dc);
    CSize text = dc.GetTextExtent(CString(it.text));
    int gap = iw ? 3 : 0;
    // For an item from x 2 that is 100 wide, with a 16 pixel icon and a 41 pixel caption, x is 2 +
    // (100 - 16 - 3 - 41) / 2 = 22. The icon then spans 22 to 38 and the caption 41 to 82.
    int x = item.left + (item.Width() - iw - gap - text.cx) / 2;
    *icon = iw ? CRect(CPoint(x, item.top + (item.Height() - ih) / 2), CSize(iw, ih)) : CRect();
    *label = CRect(x + iw + gap, item.top + (item.Height() - text.cy) / 2, x + iw + gap + text.cx,
                   item.top + (item.Height() - text.cy) / 2 + text.cy);
  }

  // Copies only the fields named in the mask, so setting one field keeps the others. A null text
  // pointer keeps the old caption.
  static void Apply(Item& it, const TCITEM& item) {
    if ((item.mask & TCIF_TEXT) && item.pszText) it.text = item.pszText;
    if (item.mask & TCIF_IMAGE) it.image = item.iImage;
    if (item.mask & TCIF_PARAM) it.param = item.lParam;
  }

  int ItemWidth(CWnd* w, int index) {
    // The fixed width needs both a nonzero size and the TCS_FIXEDWIDTH style, and it bypasses the
    // minimum width.
    if (m_fixedWidth > 0 && (w->GetStyle() & TCS_FIXEDWIDTH)) return m_fixedWidth;
    CClientDC dc(w);
    SelectWindowFont(w, dc);
    const Item& it = m_items[static_cast<size_t>(index)];
    int iw = IconWidth(it.image);
    // Adds 12 pixels of padding, plus the icon and its 3 pixel gap: a 40 pixel caption with a 16
    // pixel icon gives 40 + 12 + 19 = 71, which a minimum of 80 would raise to 80.
    int width = dc.GetTextExtent(CString(it.text)).cx + 12 + (iw ? iw + 3 : 0);
    return std::max(width, m_minWidth);
  }

  // Tabs sit in a single row from x 2, so a tab's left edge is the sum of the widths before it,
  // measured anew on each call. With TCS_BOTTOM, a client height of 100 and a 20 pixel row, the
  // tab spans y 78 to 98.
  CRect ItemRect(CWnd* w, int index) {
    CRect client;
    w->GetClientRect(&client);
    int x = 2;
    for (int i = 0; i < index; ++i) x += ItemWidth(w, i);
    bool bottom = (w->GetStyle() & TCS_BOTTOM) != 0;
    int top = bottom ? client.bottom - m_itemHeight - 2 : 2;
    return CRect(x, top, x + ItemWidth(w, index), top + m_itemHeight);
  }

  void Paint(CWnd* w) {
    CPaintDC dc(w);
    CRect client;
    w->GetClientRect(&client);
    dc.FillSolidRect(&client, GetSysColor(COLOR_BTNFACE));
    SelectWindowFont(w, dc);
    CRect page = client;
    LRESULT ignored;
    Proc(w, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&page), &ignored);
    // Grows the page by the 2 pixel margin that TCM_ADJUSTRECT took off, so the raised edge lies
    // around the page area and not over it. The tabs are painted afterwards and cover the edge
    // where they meet it.
    page.InflateRect(2, 2);
    dc.DrawEdge(&page, EDGE_RAISED, BF_RECT);
    dc.SetBkMode(TRANSPARENT);
    bool ownerDraw = (w->GetStyle() & TCS_OWNERDRAWFIXED) != 0;
    for (size_t i = 0; i < m_items.size(); ++i) {
      CRect r = ItemRect(w, static_cast<int>(i));
      bool selected = static_cast<int>(i) == m_cur;
      // Makes the selected tab stand out: a tab spanning y 2 to 22 is drawn from 0 to 23, and 2
      // pixels wider on each side. Hit tests keep using the plain rectangle.
      if (selected) r.InflateRect(2, 2, 2, 1);
      if (ownerDraw) {
        DRAWITEMSTRUCT dis;
        dis.CtlType = ODT_TAB;
        dis.CtlID = static_cast<UINT>(w->GetDlgCtrlID());
        dis.itemID = static_cast<UINT>(i);
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = selected ? ODS_SELECTED : 0;
        dis.hwndItem = w->m_hWnd;
        dis.hDC = dc.GetSafeHdc();
        dis.rcItem = r;
        dis.itemData = static_cast<uintptr_t>(m_items[i].param);
        // In owner-draw mode the parent draws the whole tab, edge included; itemData carries the
        // lParam stored with the tab.
        if (CWnd* parent = w->GetParent()) parent->SendMessage(WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
        continue;
      }
      dc.FillSolidRect(&r, GetSysColor(COLOR_BTNFACE));
      dc.DrawEdge(&r, EDGE_RAISED, BF_LEFT | BF_TOP | BF_RIGHT);
      CRect icon, label;
      ItemParts(w, static_cast<int>(i), r, &icon, &label);
      // A non-empty icon rectangle implies that m_images is set, because IconWidth gives 0 without
      // a list.
      if (!icon.IsRectEmpty()) m_images->Draw(&dc, m_items[i].image, icon.TopLeft(), ILD_TRANSPARENT);
      dc.DrawText(CString(m_items[i].text), &label, DT_SINGLELINE | DT_LEFT | DT_VCENTER | DT_NOCLIP);
    }
  }

  std::vector<Item> m_items;
  // Index of the selected tab, or -1 while there are no tabs.
  int m_cur = -1;
  int m_itemHeight = 20;
  // From TCM_SETITEMSIZE; 0 means tabs are measured from their contents.
  int m_fixedWidth = 0;
  int m_minWidth = 0;
  CImageList* m_images = nullptr;  // the caller's; the control only draws from it
};

// ---- Slider -----------------------------------------------------------------------------------

class SliderProc : public CWindowClassProc {
 public:
  bool Proc(CWnd* w, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) override {
    switch (m) {
      case TBM_GETPOS: *r = m_pos; return true;
      case TBM_GETRANGEMIN: *r = m_min; return true;
      case TBM_GETRANGEMAX: *r = m_max; return true;
      case TBM_GETPAGESIZE: *r = m_page; return true;
      case TBM_GETLINESIZE: *r = m_line; return true;
      case TBM_SETPOS: SetPos(w, static_cast<int>(lp)); *r = 0; return true;
      case TBM_SETRANGE:
        // The halves are read as signed 16-bit values, so a range such as -50 to 50 works.
        // TBM_SETRANGEMIN and TBM_SETRANGEMAX take full ints.
        m_min = static_cast<SHORT>(LOWORD(static_cast<DWORD>(lp)));
        m_max = static_cast<SHORT>(HIWORD(static_cast<DWORD>(lp)));
        // Setting the current position again clamps it into the new range: 80 becomes 50 when the
        // range shrinks to 0 to 50.
        SetPos(w, m_pos);
        *r = 0;
        return true;
      case TBM_SETRANGEMIN: m_min = static_cast<int>(lp); SetPos(w, m_pos); *r = 0; return true;
      case TBM_SETRANGEMAX: m_max = static_cast<int>(lp); SetPos(w, m_pos); *r = 0; return true;
      case TBM_SETPAGESIZE: *r = m_page; m_page = static_cast<int>(lp); return true;
      case TBM_SETLINESIZE: *r = m_line; m_line = static_cast<int>(lp); return true;
      case TBM_GETCHANNELRECT:
        if (lp) *reinterpret_cast<RECT*>(lp) = Channel(w);
        *r = 0;
        return true;
      case TBM_GETTHUMBRECT:
        if (lp) *reinterpret_cast<RECT*>(lp) = Thumb(w);
        *r = 0;
        return true;
      case WM_GETDLGCODE: *r = DLGC_WANTARROWS; return true;
      case WM_LBUTTONDOWN: {
        CPoint p(lp);
        w->SetFocus();
        // With the capture, moves and the button release still arrive when the pointer leaves the
        // slider.
        w->SetCapture();
        if (Thumb(w).PtInRect(p)) {
          m_dragging = true;
          // Remembers how far from the thumb's centre it was gripped, so it doesn't jump under the
          // pointer: gripped at 53 with the centre at 50, a move to 73 places the centre at 70.
          m_grab = Along(w, p) - Along(w, Thumb(w).CenterPoint());
        } else {
          // A press beside the thumb moves it one page towards the pointer, once per press.
          // m_paging makes the button release send TB_ENDTRACK for it.
          bool before = Along(w, p) < Along(w, Thumb(w).CenterPoint());
          SetPos(w, m_pos + (before ? -m_page : m_page));
          Scroll(w, before ? TB_PAGEUP : TB_PAGEDOWN);
          m_paging = true;
        }
        *r = 0;
        return true;
      }
      case WM_MOUSEMOVE:
        if (m_dragging) {
          int pos = PosFromPoint(w, Along(w, CPoint(lp)) - m_grab);
          // Moves that still map to the current position are not reported.
          if (pos != m_pos) {
            SetPos(w, pos);
            Scroll(w, TB_THUMBTRACK);
          }
        }
        *r = 0;
        return true;
      case WM_LBUTTONUP:
        if (m_dragging || m_paging) {
          // Has to be copied before the flags are cleared. Releasing the capture also sends
          // WM_CAPTURECHANGED, which clears them as well.
          bool dragged = m_dragging;
          m_dragging = m_paging = false;
          if (GetCapture() == w->m_hWnd) ReleaseCapture();
          if (dragged) Scroll(w, TB_THUMBPOSITION);
          Scroll(w, TB_ENDTRACK);
        }
        *r = 0;
        return true;
      // Losing the capture ends the drag where it stands, with no scroll message from here.
      case WM_CAPTURECHANGED:
        m_dragging = m_paging = false;
        return false;
      case WM_KEYDOWN: {
        int code = -1, pos = m_pos;
        switch (wp) {
          case VK_LEFT: case VK_UP: code = TB_LINEUP; pos -= m_line; break;
          case VK_RIGHT: case VK_DOWN: code = TB_LINEDOWN; pos += m_line; break;
          case VK_PRIOR: code = TB_PAGEUP; pos -= m_page; break;
          case VK_NEXT: code = TB_PAGEDOWN; pos += m_page; break;
          case VK_HOME: code = TB_TOP; pos = m_min; break;
          case VK_END: code = TB_BOTTOM; pos = m_max; break;
          default: return false;
        }
        // Moves first, because Scroll reports m_pos. A key pressed at the end of the range is
        // clamped but still reported.
        SetPos(w, pos);
        Scroll(w, static_cast<UINT>(code));
        Scroll(w, TB_ENDTRACK);
        *r = 0;
        return true;
      }
      case WM_ERASEBKGND: *r = TRUE; return true;
      case WM_PAINT: Paint(w); *r = 0; return true;
      default: return false;
    }
  }

 private:
  bool Vertical(CWnd* w) const { return (w->GetStyle() & TBS_VERT) != 0; }
  int Along(CWnd* w, CPoint p) const { return Vertical(w) ? p.y : p.x; }

  // The groove is 4 pixels thick and stops 8 pixels short of each end, so the thumb, reaching 5
  // pixels either side of its centre, stays inside the client area.
  CRect Channel(CWnd* w) const {
    CRect c;
    w->GetClientRect(&c);
    if (Vertical(w)) return CRect(c.Width() / 2 - 2, 8, c.Width() / 2 + 2, c.bottom - 8);
    return CRect(8, c.Height() / 2 - 2, c.right - 8, c.Height() / 2 + 2);
  }

  CRect Thumb(CWnd* w) const {
    CRect c;
    w->GetClientRect(&c);
    CRect ch = Channel(w);
    int span = m_max - m_min;
    int length = Vertical(w) ? ch.Height() : ch.Width();
    // In a 216 pixel wide slider the channel runs from 8 to 208; position 25 of 0 to 100 gives an
    // offset of 50, so the thumb spans 53 to 63. An empty range puts the thumb at the start.
    int offset = span > 0 ? MulDiv(m_pos - m_min, length, span) : 0;
    if (Vertical(w)) {
      int y = ch.top + offset;
      return CRect(2, y - 5, c.right - 2, y + 5);
    }
    int x = ch.left + offset;
    return CRect(x - 5, 2, x + 5, c.bottom - 2);
  }

  // The reverse of Thumb: in that same slider, a point at 58 gives MulDiv(50, 100, 200) = 25. The
  // result may lie outside the range when the pointer is past an end; SetPos clamps it.
  int PosFromPoint(CWnd* w, int along) const {
    CRect ch = Channel(w);
    int start = Vertical(w) ? ch.top : ch.left;
    int length = Vertical(w) ? ch.Height() : ch.Width();
    if (length <= 0) return m_min;
    return m_min + MulDiv(along - start, m_max - m_min, length);
  }

  void SetPos(CWnd* w, int pos) {
    // The upper bound is raised to at least m_min because std::clamp is undefined when its bounds
    // are reversed, which can happen while the two ends are set one at a time.
    pos = std::clamp(pos, m_min, std::max(m_min, m_max));
    if (pos == m_pos) return;
    m_pos = pos;
    w->Invalidate();
  }

  // Sends the scroll code in the low word and the position in the high word, which holds 16 bits;
  // TBM_GETPOS gives the full value. Call it after SetPos.
  void Scroll(CWnd* w, UINT code) {
    CWnd* parent = w->GetParent();
    if (!parent) return;
    UINT msg = Vertical(w) ? WM_VSCROLL : WM_HSCROLL;
    parent->SendMessage(msg, MAKEWPARAM(static_cast<int>(code), m_pos), reinterpret_cast<LPARAM>(w->m_hWnd));
  }

  // Custom draw: the parent (or the reflected control) hears the stages and may take over parts.
  DWORD Stage(CWnd* w, CDC& dc, DWORD stage, uintptr_t part, const CRect& rc) {
    NMCUSTOMDRAW cd;
    cd.dwDrawStage = stage;
    cd.hdc = dc.GetSafeHdc();
    cd.rc = rc;
    cd.dwItemSpec = part;
    // Only the thumb is ever marked selected, and only during a drag.
    cd.uItemState = (m_dragging && part == TBCD_THUMB ? CDIS_SELECTED : 0) | (w->IsWindowEnabled() ? 0 : CDIS_DISABLED);
    return static_cast<DWORD>(Notify(w, NM_CUSTOMDRAW, &cd.hdr));
  }

  void Paint(CWnd* w) {
    CPaintDC dc(w);
    CRect client;
    w->GetClientRect(&client);
    HWND h = w->m_hWnd;
    // The answer for the whole control decides what follows: CDRF_SKIPDEFAULT ends painting here,
    // and the item and final stages are sent only if their flags were returned.
    DWORD flags = Stage(w, dc, CDDS_PREPAINT, 0, client);
    if (!IsWindow(h)) return;
    if (flags & CDRF_SKIPDEFAULT) return;
    if (CWnd* parent = w->GetParent()) {
      // Asks the parent for the background brush so the slider can blend in with it, and uses the
      // button face colour if the returned handle isn't a valid GDI object.
      HBRUSH b = reinterpret_cast<HBRUSH>(parent->SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc.GetSafeHdc()),
                                                             reinterpret_cast<LPARAM>(h)));
      dc.FillRect(&client, CBrush::FromHandle(GdiIsValid(b) ? b : GetSysColorBrush(COLOR_BTNFACE)));
    }
    struct Part { DWORD id; CRect rc; };
    // Listed in painting order, so the thumb covers the channel. The tics have no default drawing
    // and are there for a custom-draw handler.
    Part parts[3] = {{TBCD_TICS, client}, {TBCD_CHANNEL, Channel(w)}, {TBCD_THUMB, Thumb(w)}};
    for (const Part& part : parts) {
      DWORD item = (flags & CDRF_NOTIFYITEMDRAW) ? Stage(w, dc, CDDS_ITEMPREPAINT, part.id, part.rc) : CDRF_DODEFAULT;
      if (!IsWindow(h)) return;
      if (!(item & CDRF_SKIPDEFAULT)) {
        CRect rc = part.rc;
        if (part.id == TBCD_CHANNEL) dc.DrawEdge(&rc, EDGE_SUNKEN, BF_RECT);
        else if (part.id == TBCD_THUMB) {
          dc.FillSolidRect(&rc, GetSysColor(COLOR_BTNFACE));
          dc.DrawEdge(&rc, EDGE_RAISED, BF_RECT);
        }
      }
      // Sent whenever it was asked for, even if the handler skipped the default drawing of this
      // part.
      if (item & CDRF_NOTIFYPOSTPAINT) Stage(w, dc, CDDS_ITEMPOSTPAINT, part.id, part.rc);
    }
    if (flags & CDRF_NOTIFYPOSTPAINT) Stage(w, dc, CDDS_POSTPAINT, 0, client);
  }

  int m_min = 0;
  int m_max = 100;
  int m_pos = 0;
  int m_page = 20;
  int m_line = 1;
  bool m_dragging = false;
  bool m_paging = false;
  // Pointer offset from the thumb's centre along the slider, meaningful only while m_dragging is
  // set.
  int m_grab = 0;
};

// ---- Progress bar -----------------------------------------------------------------------------

class ProgressProc : public CWindowClassProc {
 public:
  bool Proc(CWnd* w, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) override {
    switch (m) {
      case PBM_SETRANGE:
        *r = MAKELRESULT(m_min, m_max);
        // Each end is a 16-bit half read without a sign; PBM_SETRANGE32 carries full ints for
        // other ranges.
        m_min = LOWORD(static_cast<DWORD>(lp));
        m_max = HIWORD(static_cast<DWORD>(lp));
        Clamp(w);
        return true;
      case PBM_SETRANGE32:
        *r = MAKELRESULT(m_min, m_max);
        m_min = static_cast<int>(wp);
        m_max = static_cast<int>(lp);
        Clamp(w);
        return true;
      case PBM_SETPOS: *r = m_pos; m_pos = static_cast<int>(wp); Clamp(w); return true;
      // The cast back to int restores the sign, so a negative delta moves the bar back. The answer
      // is the position before the move.
      case PBM_DELTAPOS: *r = m_pos; m_pos += static_cast<int>(wp); Clamp(w); return true;
      case PBM_SETSTEP: *r = m_step; m_step = static_cast<int>(wp); return true;
      case PBM_STEPIT:
        *r = m_pos;
        m_pos += m_step;
        // With a range of 0 to 100 and a step of 10, 95 goes to 105 and wraps to 5, while landing
        // exactly on 100 stays there. A negative step doesn't wrap; Clamp stops it at m_min.
        if (m_pos > m_max) m_pos = m_min + (m_pos - m_max);  // wraps like the Windows control
        Clamp(w);
        return true;
      case PBM_GETPOS: *r = m_pos; return true;
      case PBM_GETRANGE:
        if (lp) *reinterpret_cast<PBRANGE*>(lp) = PBRANGE{m_min, m_max};
        *r = wp ? m_min : m_max;
        return true;
      case PBM_SETBARCOLOR: *r = m_bar; m_bar = static_cast<COLORREF>(lp); w->Invalidate(); return true;
      case PBM_SETBKCOLOR: *r = m_bk; m_bk = static_cast<COLORREF>(lp); w->Invalidate(); return true;
      case WM_ERASEBKGND: *r = TRUE; return true;
      case WM_PAINT: {
        CPaintDC dc(w);
        CRect rc;
        w->GetClientRect(&rc);
        // CLR_DEFAULT is turned into a system colour at each paint and not when it is set, so a
        // changed system colour is picked up.
        dc.FillSolidRect(&rc, m_bk == CLR_DEFAULT ? GetSysColor(COLOR_BTNFACE) : m_bk);
        int span = m_max - m_min;
        bool vertical = (w->GetStyle() & PBS_VERTICAL) != 0;
        int length = vertical ? rc.Height() : rc.Width();
        // Position 30 of 0 to 100 in a 250 pixel wide bar fills 75 pixels; an empty range fills
        // none.
        int filled = span > 0 ? MulDiv(m_pos - m_min, length, span) : 0;
        // A vertical bar grows upwards from the bottom edge.
        CRect bar = vertical ? CRect(rc.left, rc.bottom - filled, rc.right, rc.bottom)
                             : CRect(rc.left, rc.top, rc.left + filled, rc.bottom);
        dc.FillSolidRect(&bar, m_bar == CLR_DEFAULT ? GetSysColor(COLOR_HIGHLIGHT) : m_bar);
        *r = 0;
        return true;
      }
      default:
        return false;
    }
  }

 private:
  void Clamp(CWnd* w) {
    m_pos = std::clamp(m_pos, m_min, std::max(m_min, m_max));
    // Repaints even if the position didn't move, since a new range changes the filled share on its
    // own.
    w->Invalidate();
  }
  int m_min = 0;
  int m_max = 100;
  int m_pos = 0;
  int m_step = 10;
  COLORREF m_bar = CLR_DEFAULT;
  COLORREF m_bk = CLR_DEFAULT;
};

}  // namespace

// Can be called any number of times; only the first call registers. The names must match those
// passed by the Create members below.
void EnsureCommonControlClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  // The redraw styles repaint the whole control on a resize, which is needed because the layouts
  // are worked out from the client size.
  const UINT style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  RegisterWindowClass("SysTabControl32", style, &MakeClassProc<TabProc>);
  RegisterWindowClass("msctls_trackbar32", style, &MakeClassProc<SliderProc>);
  RegisterWindowClass("msctls_progress32", style, &MakeClassProc<ProgressProc>);
}

BOOL CTabCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  EnsureCommonControlClasses();
  return CWnd::Create("SysTabControl32", "", style, rect, parent, id);
}

// With only TCIF_TEXT in the mask, the image and lParam arguments are ignored and the new tab
// keeps its defaults.
int CTabCtrl::InsertItem(int index, const char* text) { return InsertItem(TCIF_TEXT, index, text, -1, 0); }

int CTabCtrl::InsertItem(UINT mask, int index, const char* text, int image, LPARAM lParam) {
  TCITEM item;
  item.mask = mask;
  // The cast is harmless because inserting only reads the text and copies it into the tab.
  item.pszText = const_cast<char*>(text);
  item.iImage = image;
  item.lParam = lParam;
  return static_cast<int>(SendMessage(TCM_INSERTITEM, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
}

BOOL CTabCtrl::GetItemRect(int index, RECT* r) const {
  return static_cast<BOOL>(::SendMessage(m_hWnd, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(r)));
}

BOOL CTabCtrl::GetItem(int index, TCITEM* item) const {
  return static_cast<BOOL>(::SendMessage(m_hWnd, TCM_GETITEM, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item)));
}

BOOL CTabCtrl::SetItem(int index, TCITEM* item) {
  return static_cast<BOOL>(SendMessage(TCM_SETITEM, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item)));
}

int CTabCtrl::HitTest(TCHITTESTINFO* info) const {
  return static_cast<int>(::SendMessage(m_hWnd, TCM_HITTEST, 0, reinterpret_cast<LPARAM>(info)));
}

void CTabCtrl::AdjustRect(BOOL larger, RECT* r) { SendMessage(TCM_ADJUSTRECT, larger, reinterpret_cast<LPARAM>(r)); }

CSize CTabCtrl::SetItemSize(CSize size) {
  LRESULT old = SendMessage(TCM_SETITEMSIZE, 0, MAKELPARAM(size.cx, size.cy));
  // Unpacks the previous size, width in the low word and height in the high word.
  return CSize(LOWORD(static_cast<DWORD>(old)), HIWORD(static_cast<DWORD>(old)));
}

BOOL CSliderCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  EnsureCommonControlClasses();
  return CWnd::Create("msctls_trackbar32", "", style, rect, parent, id);
}

BOOL CProgressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  EnsureCommonControlClasses();
  return CWnd::Create("msctls_progress32", "", style, rect, parent, id);
}
