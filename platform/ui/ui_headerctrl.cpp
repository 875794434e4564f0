/*
 * Implements the column header control as a window procedure object plus the thin CHeaderCtrl
 * wrapper that talks to it by messages. Items are stored by index, while a separate permutation
 * gives their display order; inserting and deleting must renumber that permutation so both stay
 * the same length. A mouse press starts either a divider drag or a button press, the following
 * moves and the release act on that state, and losing the capture ends it. Notifications run the
 * parent's code, which may destroy the window or delete columns, so handlers save the window
 * handle and check it and the indexes again afterwards.
 */
#include "ui_headerctrl.h"

#include <algorithm>
#include <string>
#include <vector>

#include "ui_control_util.h"
#include "ui_dc.h"
#include "ui_gdi.h"
#include "ui_icon.h"
#include "ui_imagelist.h"
#include "ui_listview_internal.h"

namespace {

// Half the width of the zone around a column's right edge where a press starts a resize.
constexpr int kDividerSlop = 4;

class HeaderProc : public CWindowClassProc {
 public:
  // Returns true when the message is answered, with the result in *r, and false to leave it to
  // further handling. The state it works on belongs to this object, so messages sent back to the
  // same window from inside a handler see half-finished changes unless the state is updated first.
  bool Proc(CWnd* w, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) override {
    switch (m) {
      case HDM_GETITEMCOUNT: *r = static_cast<LRESULT>(m_items.size()); return true;
      case HDM_INSERTITEM: *r = Insert(w, static_cast<int>(wp), reinterpret_cast<HDITEM*>(lp)); return true;
      case HDM_DELETEITEM: *r = Delete(w, static_cast<int>(wp)); return true;
      case HDM_GETITEM: *r = Get(static_cast<int>(wp), reinterpret_cast<HDITEM*>(lp)); return true;
      case HDM_SETITEM: *r = Set(w, static_cast<int>(wp), reinterpret_cast<HDITEM*>(lp), -1); return true;
      case HDM_GETITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lp);
        // A negative index arrives as a huge unsigned wp, so this one comparison rejects it too.
        if (!rect || wp >= m_items.size()) { *r = FALSE; return true; }
        *rect = ItemRect(w, static_cast<int>(wp));
        *r = TRUE;
        return true;
      }
      // An order outside the list gives -1, which HDM_GETITEM then refuses; Paint relies on that
      // to skip such a column.
      case HDM_ORDERTOINDEX:
        *r = wp < m_order.size() ? m_order[wp] : -1;
        return true;
      case HDM_GETORDERARRAY: {
        auto* out = reinterpret_cast<int*>(lp);
        // wp is the room in the caller's array. The copy writes the whole order, so a smaller
        // array is refused rather than filled in part.
        if (!out || wp < m_order.size()) { *r = FALSE; return true; }
        std::copy(m_order.begin(), m_order.end(), out);
        *r = TRUE;
        return true;
      }
      case HDM_SETORDERARRAY: *r = SetOrder(w, static_cast<int>(wp), reinterpret_cast<const int*>(lp)); return true;
      case HDM_HITTEST: *r = HitTest(w, reinterpret_cast<HDHITTESTINFO*>(lp)); return true;
      case HDM_LAYOUT: *r = Layout(w, reinterpret_cast<HDLAYOUT*>(lp)); return true;
      case HDM_SETIMAGELIST: {
        // The list is held as a plain pointer and never deleted here; the previous one goes back
        // to the caller.
        CImageList* old = m_images;
        m_images = reinterpret_cast<CImageList*>(lp);
        w->Invalidate();
        *r = reinterpret_cast<LRESULT>(old);
        return true;
      }
      case HDM_GETIMAGELIST: *r = reinterpret_cast<LRESULT>(m_images); return true;
      case WM_LBUTTONDOWN: ButtonDown(w, CPoint(lp)); *r = 0; return true;
      case WM_LBUTTONDBLCLK: {
        // A double click on a divider asks the parent to fit the column (HDN_DIVIDERDBLCLICK).
        HDHITTESTINFO info;
        info.pt = CPoint(lp);
        w->SendMessage(HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&info));
        // Away from a divider, the second press of a double click counts as an ordinary press, so
        // fast clicking still presses the column each time.
        if ((info.flags & (HHT_ONDIVIDER | HHT_ONDIVOPENED)) && info.iItem >= 0) Notify(w, HDN_DIVIDERDBLCLICK, info.iItem, nullptr);
        else ButtonDown(w, CPoint(lp));
        *r = 0;
        return true;
      }
      case WM_MOUSEMOVE: MouseMove(w, CPoint(lp)); *r = 0; return true;
      case WM_LBUTTONUP: ButtonUp(w, CPoint(lp)); *r = 0; return true;
      case WM_CAPTURECHANGED: {
        // Ending the drag notifies the parent, which may destroy the window, so the handle is
        // saved first and w is touched again only if the window still exists. Returning true for a
        // dead window keeps the message from going any further.
        HWND h = w->m_hWnd;
        m_pressed = -1;
        if (m_tracking >= 0) EndTrack(w);
        if (IsWindow(h)) w->Invalidate();
        return IsWindow(h) ? false : true;
      }
      case WM_SETCURSOR: {
        // wp is the window under the pointer and the low word of lp its hit-test code. Anything
        // but this window's client area is left to the default cursor handling.
        if (reinterpret_cast<HWND>(wp) != w->m_hWnd || LOWORD(static_cast<DWORD>(lp)) != HTCLIENT) return false;
        CPoint p;
        GetCursorPos(&p);
        w->ScreenToClient(&p);
        HDHITTESTINFO info;
        info.pt = p;
        w->SendMessage(HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&info));
        if (!(info.flags & (HHT_ONDIVIDER | HHT_ONDIVOPENED))) return false;
        SetCursor(LoadCursor(nullptr, IDC_SIZEWE));
        *r = TRUE;
        return true;
      }
      // Claims the background is erased, which leaves all drawing to WM_PAINT and avoids a flash
      // between the two.
      case WM_ERASEBKGND: *r = TRUE; return true;
      case WM_PAINT: Paint(w); *r = 0; return true;
      default: return false;
    }
  }

 private:
  struct Item {
    int width = 0;
    std::string text;
    bool hasText = false;
    int fmt = HDF_LEFT;
    LPARAM param = 0;
    // Only the handle is kept; the item neither copies nor deletes the bitmap, so Paint checks
    // that it is still valid before drawing.
    HBITMAP bitmap = nullptr;
    int image = 0;
  };

  // Returns the parent's answer; for HDN_BEGINTRACK and HDN_TRACK a nonzero answer stops the drag.
  LRESULT Notify(CWnd* w, UINT code, int item, HDITEM* data) {
    NMHEADER nm;
    nm.iItem = item;
    nm.pitem = data;
    return NotifyParent(w, code, &nm.hdr);
  }

  int OrderOf(int index) const {
    auto it = std::find(m_order.begin(), m_order.end(), index);
    return it == m_order.end() ? -1 : static_cast<int>(it - m_order.begin());
  }

  // The target position is counted after the item has been taken out. With order {0, 1, 2}, moving
  // item 0 to position 2 first leaves {1, 2} and then gives {1, 2, 0}. Positions out of range are
  // clamped to the nearest end.
  void MoveToOrder(int index, int order) {
    m_order.erase(std::remove(m_order.begin(), m_order.end(), index), m_order.end());
    order = std::clamp(order, 0, static_cast<int>(m_order.size()));
    m_order.insert(m_order.begin() + order, index);
  }

  // Copies just the fields named in the mask, so the rest keep their values. HDI_ORDER is not
  // handled here because the order lives outside the item; Insert and Set apply it with
  // MoveToOrder.
  static void Apply(Item& it, const HDITEM& in) {
    if (in.mask & HDI_WIDTH) it.width = std::max(0, in.cxy);
    if (in.mask & HDI_TEXT) {
      it.text = in.pszText ? in.pszText : "";
      it.hasText = true;
    }
    if (in.mask & HDI_FORMAT) it.fmt = in.fmt;
    if (in.mask & HDI_LPARAM) it.param = in.lParam;
    if (in.mask & HDI_BITMAP) it.bitmap = in.hbm;
    if (in.mask & HDI_IMAGE) it.image = in.iImage;
  }

  // An index past the end appends; null data or a negative index gives -1. The new column first
  // appears at the display position equal to its index, unless HDI_ORDER names another.
  LRESULT Insert(CWnd* w, int index, const HDITEM* in) {
    if (!in || index < 0) return -1;
    index = std::min(index, static_cast<int>(m_items.size()));
    Item it;
    Apply(it, *in);
    m_items.insert(m_items.begin() + index, it);
    // Items at or after the new index have moved up by one, so their entries must follow before
    // the new index is added. Inserting at 1 into order {2, 0, 1} gives {3, 0, 2} here and {3, 1,
    // 0, 2} after the next step.
    for (int& o : m_order)
      if (o >= index) ++o;
    m_order.insert(m_order.begin() + std::min<size_t>(static_cast<size_t>(index), m_order.size()), index);
    if (in->mask & HDI_ORDER) MoveToOrder(index, in->iOrder);
    w->Invalidate();
    return index;
  }

  LRESULT Delete(CWnd* w, int index) {
    if (index < 0 || index >= static_cast<int>(m_items.size())) return FALSE;
    m_items.erase(m_items.begin() + index);
    m_order.erase(std::remove(m_order.begin(), m_order.end(), index), m_order.end());
    // Closes the gap in the numbering: deleting item 0 from order {2, 0, 1} leaves {2, 1}, which
    // becomes {1, 0}.
    for (int& o : m_order)
      if (o > index) --o;
    if (m_pressed >= static_cast<int>(m_items.size())) m_pressed = -1;
    // Deleting any column cancels a drag, since the dragged index may now mean another column.
    // m_tracking is cleared before the capture is released, so WM_CAPTURECHANGED finds no drag and
    // sends no HDN_ENDTRACK.
    if (m_tracking >= 0) {
      m_tracking = -1;
      if (GetCapture() == w->m_hWnd) ReleaseCapture();
    }
    w->Invalidate();
    return TRUE;
  }

  LRESULT Get(int index, HDITEM* out) const {
    if (!out || index < 0 || index >= static_cast<int>(m_items.size())) return FALSE;
    const Item& it = m_items[static_cast<size_t>(index)];
    if (out->mask & HDI_WIDTH) out->cxy = it.width;
    // Text goes into the caller's buffer, so without a buffer or a positive size it is skipped and
    // the call still succeeds.
    if ((out->mask & HDI_TEXT) && out->pszText && out->cchTextMax > 0)
      CopyTextBounded(out->pszText, static_cast<size_t>(out->cchTextMax), it.text);
    if (out->mask & HDI_FORMAT) out->fmt = it.fmt;
    if (out->mask & HDI_LPARAM) out->lParam = it.param;
    if (out->mask & HDI_BITMAP) out->hbm = it.bitmap;
    if (out->mask & HDI_IMAGE) out->iImage = it.image;
    if (out->mask & HDI_ORDER) out->iOrder = OrderOf(index);
    return TRUE;
  }

  // Changes an item: the parent hears HDN_ITEMCHANGING (TRUE refuses) and HDN_ITEMCHANGED.
  LRESULT Set(CWnd* w, int index, HDITEM* in, int button) {
    if (!in || index < 0 || index >= static_cast<int>(m_items.size())) return FALSE;
    HWND h = w->m_hWnd;
    NMHEADER nm;
    nm.iItem = index;
    nm.iButton = button < 0 ? 0 : button;
    nm.pitem = in;
    // The parent receives the caller's own HDITEM, and it is applied only afterwards, so values
    // the parent edits here are the ones that take effect.
    if (NotifyParent(w, HDN_ITEMCHANGING, &nm.hdr)) return FALSE;
    // The parent may have destroyed the window or deleted columns while it was being asked.
    if (!IsWindow(h) || index >= static_cast<int>(m_items.size())) return FALSE;
    Apply(m_items[static_cast<size_t>(index)], *in);
    if (in->mask & HDI_ORDER) MoveToOrder(index, in->iOrder);
    w->Invalidate();
    NMHEADER done;
    done.iItem = index;
    done.iButton = nm.iButton;
    done.pitem = in;
    NotifyParent(w, HDN_ITEMCHANGED, &done.hdr);
    return TRUE;
  }

  LRESULT SetOrder(CWnd* w, int count, const int* order) {
    if (!order || count != static_cast<int>(m_items.size())) return FALSE;
    std::vector<int> next(order, order + count);
    // Sorting a copy checks the permutation: {2, 0, 1} sorts to 0, 1, 2 and passes, while {0, 0,
    // 2} fails at position 1. The old order stays in place on failure.
    std::vector<int> sorted = next;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < count; ++i)
      if (sorted[static_cast<size_t>(i)] != i) return FALSE;  // not a permutation of the items
    m_order = next;
    w->Invalidate();
    return TRUE;
  }

  // Text height plus 8 pixels, but at least 20: a 16 pixel font gives 24, a 10 pixel font gives
  // 20.
  int Height(CWnd* w) {
    CClientDC dc(w);
    SelectWindowFont(w, dc);
    TEXTMETRIC tm{};
    dc.GetTextMetrics(&tm);
    return std::max<int>(tm.tmHeight + 8, 20);
  }

  // Adds up widths in display order until it meets the item. With widths 50, 80 and 30 for items 0
  // to 2 and order {2, 0, 1}, item 0 spans 30 to 80. An unknown index gives an empty rectangle.
  CRect ItemRect(CWnd* w, int index) {
    CRect client;
    w->GetClientRect(&client);
    int x = 0;
    for (int i : m_order) {
      int width = m_items[static_cast<size_t>(i)].width;
      if (i == index) return CRect(x, 0, x + width, client.bottom);
      x += width;
    }
    return CRect();
  }

  LRESULT HitTest(CWnd* w, HDHITTESTINFO* info) {
    if (!info) return -1;
    info->iItem = -1;
    CRect client;
    w->GetClientRect(&client);
    CPoint p = info->pt;
    // Outside the client area the flags can combine, such as above and to the left, and no item is
    // reported.
    info->flags = 0;
    if (p.y < client.top) info->flags |= HHT_ABOVE;
    if (p.y >= client.bottom) info->flags |= HHT_BELOW;
    if (p.x < client.left) info->flags |= HHT_TOLEFT;
    if (p.x >= client.right) info->flags |= HHT_TORIGHT;
    if (info->flags) return -1;
    // A divider wins over the items on either side of it; among dividers, the last in display
    // order, so a column shrunk to nothing can be pulled open again.
    int x = 0;
    int divider = -1;
    for (int i : m_order) {
      x += m_items[static_cast<size_t>(i)].width;
      // The zone includes both ends: a divider at x = 100 is hit from 96 to 104. If a zero-width
      // column follows there, the later match replaces the first and is reported as
      // HHT_ONDIVOPENED.
      if (std::abs(p.x - x) <= kDividerSlop) divider = i;
    }
    if (divider >= 0) {
      info->flags = m_items[static_cast<size_t>(divider)].width == 0 ? HHT_ONDIVOPENED : HHT_ONDIVIDER;
      info->iItem = divider;
      return divider;
    }
    x = 0;
    for (int i : m_order) {
      int width = m_items[static_cast<size_t>(i)].width;
      // The left edge belongs to the column and the right edge to the next one, so neighbours
      // never share a pixel.
      if (p.x >= x && p.x < x + width) {
        info->flags = HHT_ONHEADER;
        info->iItem = i;
        return i;
      }
      x += width;
    }
    info->flags = HHT_NOWHERE;
    return -1;
  }

  // Works out the placement without moving the window: the caller applies *pwpos. The header takes
  // the top of *prc, and the rectangle shrinks to what is left; a 20 pixel header in a rectangle
  // from 0 to 200 leaves 20 to 200. A hidden header takes no height.
  LRESULT Layout(CWnd* w, HDLAYOUT* layout) {
    if (!layout || !layout->prc || !layout->pwpos) return FALSE;
    RECT& rc = *layout->prc;
    bool hidden = (w->GetStyle() & HDS_HIDDEN) != 0;
    int height = hidden ? 0 : Height(w);
    // Keeps the header from being taller than the space offered, so rc.top cannot pass rc.bottom.
    height = std::min<int>(height, std::max<int>(0, rc.bottom - rc.top));
    WINDOWPOS& pos = *layout->pwpos;
    pos.hwnd = w->m_hWnd;
    pos.hwndInsertAfter = nullptr;
    pos.x = rc.left;
    pos.y = rc.top;
    pos.cx = rc.right - rc.left;
    pos.cy = height;
    pos.flags = SWP_NOZORDER | SWP_NOACTIVATE | (hidden ? SWP_HIDEWINDOW : 0);
    rc.top += height;
    return TRUE;
  }

  void ButtonDown(CWnd* w, CPoint p) {
    HDHITTESTINFO info;
    info.pt = p;
    // Asks by message instead of calling HitTest, so a subclass that answers HDM_HITTEST decides
    // what was pressed.
    w->SendMessage(HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&info));
    HWND h = w->m_hWnd;
    if ((info.flags & (HHT_ONDIVIDER | HHT_ONDIVOPENED)) && info.iItem >= 0) {
      HDITEM item;
      item.mask = HDI_WIDTH;
      item.cxy = m_items[static_cast<size_t>(info.iItem)].width;
      // The parent may refuse the resize.
      if (Notify(w, HDN_BEGINTRACK, info.iItem, &item) || !IsWindow(h)) return;
      if (info.iItem >= static_cast<int>(m_items.size())) return;
      m_tracking = info.iItem;
      // Keeps the divider from jumping to the pointer. Pressing at 97 on a divider at 100 stores
      // -3; moving to 117 then puts the divider at 120, the same 20 pixels as the pointer
      // travelled.
      m_grab = p.x - ItemRect(w, info.iItem).right;
      // With the capture, moves and the release keep arriving when the pointer leaves the header.
      w->SetCapture();
      return;
    }
    // Without HDS_BUTTONS a press on a column does nothing, so no HDN_ITEMCLICK follows.
    if ((info.flags & HHT_ONHEADER) && (w->GetStyle() & HDS_BUTTONS)) {
      m_pressed = info.iItem;
      m_pressedInside = true;
      w->SetCapture();
      w->Invalidate();
    }
  }

  void MouseMove(CWnd* w, CPoint p) {
    if (m_tracking >= 0) {
      // The width is measured from the column's left edge and stops at 0 when the pointer passes
      // to the left of it.
      int width = std::max<int>(0, p.x - m_grab - ItemRect(w, m_tracking).left);
      HDITEM item;
      item.mask = HDI_WIDTH;
      item.cxy = width;
      HWND h = w->m_hWnd;
      int index = m_tracking;
      if (Notify(w, HDN_TRACK, index, &item)) {
        // The parent ended the drag.
        if (IsWindow(h)) EndTrack(w);
        return;
      }
      // The parent may have deleted a column during HDN_TRACK, which resets m_tracking; the saved
      // index is then no longer usable.
      if (!IsWindow(h) || m_tracking != index) return;
      // Uses item.cxy rather than the computed width, so a parent can limit the size by changing
      // it in HDN_TRACK. An unchanged width skips the notifications and the repaint.
      if (item.cxy != m_items[static_cast<size_t>(index)].width) Set(w, index, &item, 0);
      return;
    }
    if (m_pressed >= 0) {
      bool inside = ItemRect(w, m_pressed).PtInRect(p) != FALSE;
      // Repaints only when the pointer crosses the column's border, letting the button pop up
      // outside and sink again on return.
      if (inside != m_pressedInside) {
        m_pressedInside = inside;
        w->Invalidate();
      }
    }
  }

  void ButtonUp(CWnd* w, CPoint p) {
    HWND h = w->m_hWnd;
    if (m_tracking >= 0) {
      // The drag is ended before the capture is released; otherwise WM_CAPTURECHANGED would still
      // find it and end it first.
      EndTrack(w);
      if (GetCapture() == h) ReleaseCapture();
      return;
    }
    if (m_pressed >= 0) {
      // The index and the inside test are taken before the release, because WM_CAPTURECHANGED
      // clears m_pressed. Letting go outside the column cancels the click.
      int item = m_pressed;
      bool inside = ItemRect(w, item).PtInRect(p) != FALSE;
      m_pressed = -1;
      if (GetCapture() == h) ReleaseCapture();
      if (!IsWindow(h)) return;
      w->Invalidate();
      if (inside) Notify(w, HDN_ITEMCLICK, item, nullptr);
    }
  }

  void EndTrack(CWnd* w) {
    int index = m_tracking;
    // Cleared before the parent is told, so anything the notification triggers sees the drag as
    // over and HDN_ENDTRACK is not sent twice.
    m_tracking = -1;
    if (index < 0 || index >= static_cast<int>(m_items.size())) return;
    HDITEM item;
    item.mask = HDI_WIDTH;
    item.cxy = m_items[static_cast<size_t>(index)].width;
    Notify(w, HDN_ENDTRACK, index, &item);
  }

  // Reads count, order, data and rectangles by message, so a subclass's answers are what gets
  // drawn. Each of those messages may run other code, hence the repeated window checks.
  void Paint(CWnd* w) {
    CPaintDC dc(w);
    CRect client = BeginFacePaint(w, dc);
    HWND h = w->m_hWnd;
    int count = static_cast<int>(w->SendMessage(HDM_GETITEMCOUNT));
    int right = 0;
    for (int order = 0; order < count && IsWindow(h); ++order) {
      int index = static_cast<int>(w->SendMessage(HDM_ORDERTOINDEX, static_cast<WPARAM>(order)));
      char text[260] = {0};
      HDITEM item;
      item.mask = HDI_WIDTH | HDI_TEXT | HDI_FORMAT | HDI_BITMAP | HDI_IMAGE | HDI_LPARAM;
      item.pszText = text;
      // Leaves room for the terminator too, so longer column texts are cut for painting.
      item.cchTextMax = sizeof text;
      if (!w->SendMessage(HDM_GETITEM, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item))) continue;
      CRect rc;
      if (!w->SendMessage(HDM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&rc))) continue;
      if (!IsWindow(h)) return;
      right = std::max<int>(right, rc.right);
      if (item.fmt & HDF_OWNERDRAW) {
        DRAWITEMSTRUCT dis;
        dis.CtlType = ODT_HEADER;
        dis.CtlID = static_cast<UINT>(w->GetDlgCtrlID());
        dis.itemID = static_cast<UINT>(index);
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = (index == m_pressed && m_pressedInside) ? ODS_SELECTED : 0;
        dis.hwndItem = h;
        dis.hDC = dc.GetSafeHdc();
        dis.rcItem = rc;
        dis.itemData = static_cast<uintptr_t>(item.lParam);
        // The parent draws the whole cell, edge included; itemData carries the item's lParam so it
        // can tell what the column stands for.
        if (CWnd* parent = w->GetParent()) parent->SendMessage(WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
        continue;
      }
      bool pushed = index == m_pressed && m_pressedInside;
      CRect edge = rc;
      dc.DrawEdge(&edge, pushed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
      CRect inner = rc;
      inner.DeflateRect(6, 0);
      // Shifts the contents one pixel right and down to match the sunken edge.
      if (pushed) inner.OffsetRect(1, 1);
      if ((item.fmt & HDF_BITMAP) && GdiIsValid(item.hbm)) {
        BITMAP bm{};
        GetObjectBitmap(item.hbm, &bm);
        // Centres vertically: a 12 pixel bitmap in a 20 pixel cell starts 4 pixels down. The text
        // then begins 4 pixels after the picture.
        int y = inner.top + (inner.Height() - bm.bmHeight) / 2;
        dc.DrawState(CPoint(inner.left, y), CSize(bm.bmWidth, bm.bmHeight), item.hbm, DST_BITMAP);
        inner.left += bm.bmWidth + 4;
      } else if ((item.fmt & HDF_IMAGE) && m_images && item.iImage >= 0 && item.iImage < m_images->GetImageCount()) {
        int cx = 0, cy = 0;
        m_images->GetIconSize(&cx, &cy);
        m_images->Draw(&dc, item.iImage, CPoint(inner.left, inner.top + (inner.Height() - cy) / 2), ILD_TRANSPARENT);
        inner.left += cx + 4;
      }
      // Text is drawn when asked for, and also when the format names neither bitmap nor image, so
      // a plain HDF_LEFT column still shows its title.
      if ((item.fmt & HDF_STRING) || !(item.fmt & (HDF_BITMAP | HDF_IMAGE))) {
        UINT align = (item.fmt & HDF_JUSTIFYMASK) == HDF_RIGHT ? DT_RIGHT
                     : (item.fmt & HDF_JUSTIFYMASK) == HDF_CENTER ? DT_CENTER
                                                                  : DT_LEFT;
        dc.DrawText(CString(text), &inner, align | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
      }
    }
    // Fills the space after the last column with a blank raised cell, so the header looks
    // continuous across its width.
    if (right < client.right) {
      CRect rest(right, client.top, client.right, client.bottom);
      dc.DrawEdge(&rest, EDGE_RAISED, BF_RECT);
    }
  }

  std::vector<Item> m_items;
  std::vector<int> m_order;  // item indexes in display order
  // Borrowed: whoever set the list must keep it alive while the header uses it.
  CImageList* m_images = nullptr;
  int m_tracking = -1;  // the column whose divider is being dragged
  int m_grab = 0;       // pointer offset from the divider at the press
  int m_pressed = -1;   // the column pressed like a button
  // Has meaning only while m_pressed is not -1.
  bool m_pressedInside = false;
};

}  // namespace

// HeaderProc is local to this file, so other code gets one through this function; each call makes
// a separate object with its own columns and drag state.
std::unique_ptr<CWindowClassProc> MakeHeaderProc() { return std::make_unique<HeaderProc>(); }

BOOL CHeaderCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  EnsureListViewClasses();
  return CWnd::Create("SysHeader32", "", style, rect, parent, id);
}

// A negative count means the current number of columns, and the array must then have room for that
// many. A count below the number of columns returns FALSE and writes nothing.
BOOL CHeaderCtrl::GetOrderArray(int* array, int count) const {
  if (count < 0) count = GetItemCount();
  return static_cast<BOOL>(::SendMessage(m_hWnd, HDM_GETORDERARRAY, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(array)));
}

// Turns a reflected WM_DRAWITEM into the virtual DrawItem and reports it as handled, even if
// DrawItem is not overridden. Other messages go to the base class.
BOOL CHeaderCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_DRAWITEM) {
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    if (result) *result = TRUE;
    return TRUE;
  }
  return CWnd::OnChildNotify(message, wParam, lParam, result);
}
