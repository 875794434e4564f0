/*
 * Implements the tree control as a window class whose state lives in TreeViewProc, with CTreeCtrl
 * as a thin wrapper that fills structures and sends messages to it. Items are nodes in a map,
 * linked by numeric ids; the visible rows are derived from them by walking the expanded ones, and
 * scrolling, hit testing and painting work on row indexes counted from m_top. Input and messages
 * change nodes, caret or expansion, then refresh scroll bar and window through Changed or
 * InvalidateItem. The parent hears of many changes by notification and may delete items or destroy
 * the control meanwhile, so code that goes on afterwards looks items up again and checks the
 * window.
 */
#include "ui_treectrl.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui_control_util.h"
#include "ui_dc.h"
#include "ui_gdi.h"
#include "ui_nc_scrollbars.h"

namespace {

constexpr int kWheelRows = 3;           // rows per wheel notch
constexpr int kDefaultIndent = 19;      // pixels per level
constexpr int kLabelPad = 2;            // label text inset on each side
constexpr int kButtonSize = 9;          // the +/- box
constexpr UINT_PTR kEditTimer = 0x5456; // the click on the selected label waits for a double click
constexpr UINT kEditDelay = 500;        // the double-click time
// A short or empty label still gets an edit this wide, unless the client area ends sooner.
constexpr int kMinEditWidth = 60;
// Posted by the label edit (Enter, Esc, focus lost): wParam the edit's number, lParam 1 to cancel.
// Posted rather than sent, so the edit is never destroyed inside its own key or focus handling.
constexpr UINT kEndEditPosted = 0x11F0;

// Starts at 1 because id 0 stands for "no item" and, as a parent, for the root level. The counter
// is shared by all trees and only goes up, so a handle kept after its item was deleted does not
// come to mean a newer item.
std::atomic<uintptr_t> g_nextHandle{1};

// Handles are numbers in pointer form and must not be dereferenced. Every use goes through a
// lookup in m_nodes, so a stale handle is simply not found.
HTREEITEM ToHandle(uintptr_t id) { return reinterpret_cast<HTREEITEM>(id); }
uintptr_t ToId(HTREEITEM h) { return reinterpret_cast<uintptr_t>(h); }

// The label edit: Enter ends, Esc cancels, losing the focus ends.
class CTreeLabelEdit : public CEdit {
 public:
  // The number identifies this edit in the messages it posts, which can arrive after it has gone.
  CTreeLabelEdit(HWND tree, WPARAM number) : m_tree(tree), m_number(number) {}
  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) {
      ::PostMessage(m_tree, kEndEditPosted, m_number, msg->wParam == VK_ESCAPE ? 1 : 0);
      return TRUE;
    }
    return CEdit::PreTranslateMessage(msg);
  }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // Asks a surrounding dialog to leave all keys to the edit, so that Enter and Esc end the label
    // edit rather than press the dialog's buttons.
    if (message == WM_GETDLGCODE) return DLGC_WANTALLKEYS | CEdit::WindowProc(message, wParam, lParam);
    LRESULT r = CEdit::WindowProc(message, wParam, lParam);
    if (message == WM_KILLFOCUS) ::PostMessage(m_tree, kEndEditPosted, m_number, 0);
    return r;
  }

 private:
  HWND m_tree;
  WPARAM m_number;
};

// The state and behaviour of one tree window. Proc returns true when the message is answered, with
// the result in *r, and false to leave it to further handling, which is also how it observes
// messages such as WM_SIZE without consuming them.
class TreeViewProc : public CWindowClassProc {
 public:
  bool Proc(CWnd* w, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) override {
    *r = 0;
    switch (m) {
      case WM_CREATE: Measure(w); return false;
      case WM_SIZE: Changed(w); return false;
      case WM_DESTROY:
        // An edit still open goes down with the tree: its text is dropped and no TVN_ENDLABELEDIT
        // is sent.
        if (m_edit) {
          m_edit->DestroyWindow();
          m_edit.reset();
        }
        return false;
      case WM_SETFONT:
        m_font = reinterpret_cast<HFONT>(wp);
        Measure(w);
        if (LOWORD(static_cast<DWORD>(lp))) w->Invalidate();
        return true;
      case WM_GETFONT: *r = reinterpret_cast<LRESULT>(m_font); return true;
      case WM_GETDLGCODE: *r = DLGC_WANTARROWS | DLGC_WANTCHARS; return true;
      // Paint fills the whole client area itself, so erasing beforehand would only cause flicker.
      case WM_ERASEBKGND: *r = TRUE; return true;
      case WM_PAINT: Paint(w); return true;
      case WM_NCPAINT: m_bars.PaintNonClient(w); return true;
      case WM_SETFOCUS: case WM_KILLFOCUS:
        m_focused = m == WM_SETFOCUS;
        InvalidateItem(w, m_sel);
        return false;
      case WM_LBUTTONDOWN: LButtonDown(w, CPoint(lp)); return true;
      case WM_LBUTTONUP: LButtonUp(w, CPoint(lp)); return true;
      case WM_LBUTTONDBLCLK: LButtonDblClk(w, CPoint(lp)); return true;
      case WM_RBUTTONDOWN: RButtonDown(w, CPoint(lp)); return true;
      // The press already asked for the context menu; the release asks for nothing more.
      case WM_RBUTTONUP: *r = 0; return true;
      case WM_MOUSEMOVE: MouseMove(w, CPoint(lp)); return true;
      case WM_CAPTURECHANGED:
        // Losing the capture cancels the press, so a later release selects nothing. MouseMove and
        // LButtonUp therefore clear m_pressed and copy what they need of the press before they
        // call ReleaseCapture.
        m_pressed = false;
        m_bars.CaptureChanged(w);
        return false;
      case WM_TIMER:
        if (wp == kEditTimer) {
          // Window timers repeat, so it is stopped on its first tick. The caret may have moved or
          // gone since the click, hence the check of m_sel.
          w->KillTimer(kEditTimer);
          if (Exists(m_sel) && (w->GetStyle() & TVS_EDITLABELS)) EditLabel(w, m_sel);
          return true;
        }
        return m_bars.Timer(w, wp);
      case WM_NCLBUTTONDOWN: case WM_NCLBUTTONDBLCLK:
        if (wp != static_cast<WPARAM>(HTVSCROLL)) return false;
        m_bars.Press(w, true, CPoint(GET_X_LPARAM(lp), GET_Y_LPARAM(lp)));
        return true;
      case WM_MOUSEWHEEL: {
        int delta = GET_WHEEL_DELTA_WPARAM(wp);
        // Turning the wheel forward gives a positive delta and moves up: 120 gives -120 * 3 / 120
        // = -3 rows. A fine-grained wheel sending 30 gives -90 / 120 = 0, which the next line
        // raises to one row in the same direction, so small steps are not lost.
        int rows = -delta * kWheelRows / static_cast<int>(WHEEL_DELTA);
        if (rows == 0 && delta != 0) rows = delta > 0 ? -1 : 1;
        ScrollTo(w, m_top + rows);
        return true;
      }
      case WM_VSCROLL: {
        std::optional<int> top = RowForScrollCode(LOWORD(static_cast<DWORD>(wp)), HIWORD(static_cast<DWORD>(wp)), m_top,
                                                  std::max(1, PerPage(w)), RowCount());
        if (top) ScrollTo(w, *top);
        return true;
      }
      case WM_KEYDOWN: return KeyDown(w, static_cast<UINT>(wp));

      case TVM_INSERTITEM: *r = static_cast<LRESULT>(Insert(w, reinterpret_cast<const TVINSERTSTRUCT*>(lp))); return true;
      case TVM_DELETEITEM: *r = Delete(w, ToId(reinterpret_cast<HTREEITEM>(lp))); return true;
      case TVM_EXPAND: *r = Expand(w, ToId(reinterpret_cast<HTREEITEM>(lp)), static_cast<UINT>(wp), false); return true;
      case TVM_GETITEMRECT: {
        auto* out = reinterpret_cast<RECT*>(lp);
        if (!out) return true;
        uintptr_t id = 0;
        // On input the first bytes of the rectangle hold the item handle, as
        // CTreeCtrl::GetItemRect writes it. memcpy reads it without treating the RECT as another
        // type. The rectangle is overwritten only on success; otherwise it still holds those
        // bytes.
        std::memcpy(&id, static_cast<const void*>(out), sizeof id);
        CRect rect;
        *r = ItemRect(w, id, wp != 0, rect);
        if (*r) *out = rect;
        return true;
      }
      case TVM_GETCOUNT: *r = static_cast<LRESULT>(m_nodes.size()); return true;
      case TVM_GETINDENT: *r = m_indent; return true;
      case TVM_SETINDENT:
        m_indent = std::max(1, static_cast<int>(wp));
        w->Invalidate();
        return true;
      case TVM_GETIMAGELIST: *r = wp == TVSIL_NORMAL ? reinterpret_cast<LRESULT>(m_images) : 0; return true;
      case TVM_SETIMAGELIST: {
        if (wp != TVSIL_NORMAL) return true;
        *r = reinterpret_cast<LRESULT>(m_images);
        m_images = reinterpret_cast<CImageList*>(lp);
        Measure(w);
        Changed(w);
        return true;
      }
      case TVM_GETNEXTITEM: *r = static_cast<LRESULT>(Next(ToId(reinterpret_cast<HTREEITEM>(lp)), static_cast<UINT>(wp), w)); return true;
      case TVM_SELECTITEM: *r = SelectCode(w, static_cast<UINT>(wp), ToId(reinterpret_cast<HTREEITEM>(lp))); return true;
      case TVM_GETITEM: *r = GetItem(reinterpret_cast<TVITEM*>(lp)); return true;
      case TVM_SETITEM: *r = SetItem(w, reinterpret_cast<const TVITEM*>(lp)); return true;
      case TVM_EDITLABEL: {
        CEdit* edit = EditLabel(w, ToId(reinterpret_cast<HTREEITEM>(lp)));
        *r = reinterpret_cast<LRESULT>(edit ? edit->m_hWnd : nullptr);
        return true;
      }
      case TVM_GETEDITCONTROL: *r = reinterpret_cast<LRESULT>(m_edit ? m_edit->m_hWnd : nullptr); return true;
      case TVM_ENDEDITLABELNOW: *r = EndEdit(w, wp != 0); return true;
      case kEndEditPosted:
        // Ending an edit can post a second message, because destroying the focused edit makes it
        // lose the focus. If edit 1 has been ended and edit 2 is open when that message arrives,
        // its number 1 does not match m_editNumber and edit 2 stays open.
        if (m_edit && wp == m_editNumber) EndEdit(w, lp != 0);
        return true;
      case TVM_GETVISIBLECOUNT: *r = PerPage(w); return true;
      case TVM_HITTEST: {
        auto* info = reinterpret_cast<TVHITTESTINFO*>(lp);
        if (!info) return true;
        info->hItem = ToHandle(HitTest(w, CPoint(info->pt), &info->flags));
        *r = reinterpret_cast<LRESULT>(info->hItem);
        return true;
      }
      case TVM_CREATEDRAGIMAGE: *r = reinterpret_cast<LRESULT>(DragImage(w, ToId(reinterpret_cast<HTREEITEM>(lp)))); return true;
      case TVM_ENSUREVISIBLE: *r = EnsureVisible(w, ToId(reinterpret_cast<HTREEITEM>(lp))); return true;
      case TVM_SETITEMHEIGHT: {
        *r = m_itemHeight;
        // The cast to short restores the sign: 0xFFFF becomes -1. Zero and negative heights go
        // back to the natural height. The result is the height in use before the call.
        int h = static_cast<int>(static_cast<short>(wp));
        m_fixedHeight = h > 0 ? h : 0;
        Measure(w);
        Changed(w);
        return true;
      }
      case TVM_GETITEMHEIGHT: *r = m_itemHeight; return true;
      case TVM_SETBKCOLOR: case TVM_SETTEXTCOLOR: {
        // Returns the previous colour. CLR_NONE means the system colour, which is looked up at
        // each paint.
        COLORREF& c = m == TVM_SETBKCOLOR ? m_bk : m_text;
        *r = static_cast<LRESULT>(c);
        c = static_cast<COLORREF>(lp);
        w->Invalidate();
        return true;
      }
      case TVM_GETBKCOLOR: *r = static_cast<LRESULT>(m_bk); return true;
      case TVM_GETTEXTCOLOR: *r = static_cast<LRESULT>(m_text); return true;
      default: return false;
    }
  }

 private:
  // One item. Its state never holds TVIS_SELECTED or TVIS_DROPHILITED: those follow from m_sel and
  // m_drop, and GetItem adds them when asked, so two items cannot both claim the caret.
  struct Node {
    uintptr_t parent = 0;
    std::vector<uintptr_t> children;
    std::string text;
    int image = 0;
    int selectedImage = 0;
    LPARAM param = 0;
    UINT state = 0;
    int childrenFlag = -1;  // TVIF_CHILDREN: 0 or 1 as told; -1 from the real children
  };
  struct Row {
    uintptr_t id;
    int depth;
  };

  bool Exists(uintptr_t id) const { return id != 0 && m_nodes.count(id) != 0; }
  Node* Find(uintptr_t id) {
    auto it = m_nodes.find(id);
    return it == m_nodes.end() ? nullptr : &it->second;
  }
  const Node* Find(uintptr_t id) const {
    auto it = m_nodes.find(id);
    return it == m_nodes.end() ? nullptr : &it->second;
  }
  // The parent must be 0 or exist: operator[] would silently create an empty node for an unknown
  // id. Insert and Delete check before they call.
  std::vector<uintptr_t>& Siblings(uintptr_t parent) { return parent ? m_nodes[parent].children : m_roots; }
  const std::vector<uintptr_t>* SiblingsOf(uintptr_t id) const {
    const Node* n = Find(id);
    if (!n) return nullptr;
    if (!n->parent) return &m_roots;
    const Node* p = Find(n->parent);
    return p ? &p->children : nullptr;
  }
  // The flag lets a parent fill items on demand: an item told it has children shows a button and
  // can be expanded while its list is still empty, and TVN_ITEMEXPANDING is the moment to insert
  // them. With the flag at 0, real children get no button and Expand refuses.
  bool HasChildren(const Node& n) const { return n.childrenFlag >= 0 ? n.childrenFlag > 0 : !n.children.empty(); }
  bool Expanded(const Node& n) const { return (n.state & TVIS_EXPANDED) != 0; }

  // The items shown, in order, with their depth.
  std::vector<Row> Rows() const {
    // Walks depth first without recursion. Each stack entry is a sibling list and the next index
    // in it, so the stack size minus one is the depth. With roots A (expanded, child B) and C, the
    // rows are A at 0, B at 1, C at 0.
    std::vector<Row> rows;
    std::vector<std::pair<const std::vector<uintptr_t>*, size_t>> stack{{&m_roots, 0}};
    while (!stack.empty()) {
      // Both names refer into the stack's top entry. The index is advanced before push_back below,
      // which may move the entries; neither name may be used after it.
      auto& [list, at] = stack.back();
      if (at >= list->size()) {
        stack.pop_back();
        continue;
      }
      uintptr_t id = (*list)[at++];
      const Node& n = m_nodes.at(id);
      rows.push_back({id, static_cast<int>(stack.size()) - 1});
      if (Expanded(n) && !n.children.empty()) stack.push_back({&n.children, 0});
    }
    return rows;
  }
  // The number of rows shown: kept up to date by inserts (so filling a tree item by item takes
  // time in proportion to its items), counted again after any other change.
  int RowCount() const {
    // Only the number matters here, so the lists are visited in any order and no rows are built.
    // The result is kept until Changed resets it to -1.
    if (m_rowCount < 0) {
      int count = 0;
      std::vector<const std::vector<uintptr_t>*> lists{&m_roots};
      while (!lists.empty()) {
        const std::vector<uintptr_t>* list = lists.back();
        lists.pop_back();
        for (uintptr_t id : *list) {
          ++count;
          const Node& n = m_nodes.at(id);
          if (Expanded(n) && !n.children.empty()) lists.push_back(&n.children);
        }
      }
      m_rowCount = count;
    }
    return m_rowCount;
  }
  // Every ancestor of the item is expanded.
  bool Shown(uintptr_t id) const {
    // A root item counts as shown, since Find(0) gives null and the loop does not run. An unknown
    // id counts as hidden.
    const Node* n = Find(id);
    if (!n) return false;
    for (const Node* p = Find(n->parent); p; p = Find(p->parent))
      if (!Expanded(*p)) return false;
    return true;
  }
  // Gives -1 when the item is unknown or sits below a collapsed one. Callers must check this
  // before they use the result as an index.
  int RowOf(const std::vector<Row>& rows, uintptr_t id) const {
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].id == id) return static_cast<int>(i);
    return -1;
  }
  int Depth(uintptr_t id) const {
    int d = 0;
    for (const Node* n = Find(id); n && n->parent; n = Find(n->parent)) ++d;
    return d;
  }

  // Geometry of one row at a depth: where its lines, image and label start.
  bool RootLines(CWnd* w) const {
    // Lines at the root need the style itself and something to draw in that column, lines or
    // buttons. Without it the root items lose their left column and everything moves one indent to
    // the left.
    DWORD s = w->GetStyle();
    return (s & TVS_LINESATROOT) && (s & (TVS_HASLINES | TVS_HASBUTTONS));
  }
  // Left edge of the column with the item's lines and button. With an indent of 19 and root lines,
  // depth 0 starts at 0 and depth 2 at 38. Without root lines depth 0 gives -19, left of the
  // window, which puts its image at 0.
  int LinesX(CWnd* w, int depth) const { return m_indent * (depth + (RootLines(w) ? 1 : 0) - 1); }
  int ImageX(CWnd* w, int depth) const { return LinesX(w, depth) + m_indent; }
  int ImageWidth() const {
    int cx = 0, cy = 0;
    if (m_images && m_images->GetIconSize(&cx, &cy)) return cx;
    return 0;
  }
  // The 3 is the gap between image and label, left out when there are no images. With root lines,
  // an indent of 19 and images 16 wide, a root label starts at 19 + 16 + 3 = 38.
  int TextX(CWnd* w, int depth) const { return ImageX(w, depth) + (ImageWidth() ? ImageWidth() + 3 : 0); }
  int TextWidth(CWnd* w, const std::string& text) const {
    // Measures with the same font choice as Paint, so that hit tests and label rectangles match
    // what is drawn.
    CClientDC dc(w);
    if (GdiIsValid(m_font)) dc.SelectObject(m_font);
    else SelectWindowFont(w, dc);
    return text.empty() ? 0 : dc.GetTextExtent(text.c_str(), static_cast<int>(text.size())).cx;
  }
  CRect LabelRect(CWnd* w, int row, int depth, const std::string& text) const {
    // In client coordinates: row 5 with m_top 3 and height 16 has its top at 32. Rows above the
    // first one shown get a negative top.
    int x = TextX(w, depth);
    int top = (row - m_top) * m_itemHeight;
    return CRect(x, top, x + TextWidth(w, text) + 2 * kLabelPad, top + m_itemHeight);
  }

  // The natural height (the font's cell and the images), unless a height was set.
  void Measure(CWnd* w) {
    int h = m_fixedHeight;
    if (h <= 0) {
      CClientDC dc(w);
      if (GdiIsValid(m_font)) dc.SelectObject(m_font);
      else SelectWindowFont(w, dc);
      TEXTMETRIC tm;
      h = dc.GetTextMetrics(&tm) ? static_cast<int>(tm.tmHeight) + 3 : 16;
      int cx = 0, cy = 0;
      if (m_images && m_images->GetIconSize(&cx, &cy)) h = std::max(h, cy);
    }
    // Heights are rounded down to even unless the style allows odd ones, a height set by message
    // included: a text height of 14 gives 14 + 3 = 17, which becomes 16. A height of 1 is left
    // alone, since rounding would make it 0.
    if (!(w->GetStyle() & TVS_NONEVENHEIGHT) && h > 1) h &= ~1;
    m_itemHeight = std::max(1, h);
  }

  // Counts whole rows: 100 pixels at height 16 give 6. It can be 0 in a very low window, so
  // callers that move by pages raise it to 1 themselves.
  int PerPage(CWnd* w) const {
    CRect client;
    w->GetClientRect(&client);
    return std::max(0, static_cast<int>(client.Height()) / std::max(1, m_itemHeight));
  }

  // Scroll bar and first row after a change; recount: the rows shown may have changed in a way
  // the kept count does not follow.
  void Changed(CWnd* w, bool recount = true) {
    if (recount) m_rowCount = -1;
    int count = RowCount();
    bool need = count > PerPage(w);
    bool has = (w->GetStyle() & WS_VSCROLL) != 0;
    // The style is touched only when the need changes. This comes before m_top is clamped, because
    // the frame change may alter the client area and PerPage is asked again below.
    if (need != has) w->ModifyStyle(need ? 0 : WS_VSCROLL, need ? WS_VSCROLL : 0, SWP_FRAMECHANGED);
    // The last page stays full: with 10 rows and 6 on a page m_top is at most 4. When rows go
    // away, this pulls the view back from beyond the end.
    m_top = std::clamp(m_top, 0, std::max(0, count - PerPage(w)));
    w->Invalidate();
    if (w->IsWindowVisible()) m_bars.PaintNonClient(w);
  }

  void ScrollTo(CWnd* w, int top) {
    int count = RowCount();
    // Callers may pass any row, negative ones included; the wheel and the keys rely on this clamp
    // rather than checking the range themselves.
    top = std::clamp(top, 0, std::max(0, count - PerPage(w)));
    if (top == m_top) return;
    m_top = top;
    w->Invalidate();
    if (w->IsWindowVisible()) m_bars.PaintNonClient(w);
  }

  BOOL EnsureVisible(CWnd* w, uintptr_t id) {
    if (!Exists(id)) return FALSE;
    bool opened = false;
    // Opens collapsed ancestors without TVN_ITEMEXPANDING or TVN_ITEMEXPANDED: those are kept for
    // the user's own toggles.
    for (Node* n = Find(Find(id)->parent); n; n = Find(n->parent))
      if (!Expanded(*n)) {
        n->state |= TVIS_EXPANDED;
        opened = true;
      }
    // Must come before the rows are used below: ScrollTo clamps against the row count, and the old
    // count does not include the rows just opened.
    if (opened) Changed(w);
    std::vector<Row> rows = Rows();
    int i = RowOf(rows, id);
    int page = std::max(1, PerPage(w));
    // Scrolls as little as possible. With 6 rows on a page, row 12 below the view gives m_top 12 -
    // 6 + 1 = 7, so it becomes the last of rows 7 to 12; a row above the view becomes the first.
    if (i < m_top) ScrollTo(w, i);
    else if (i >= m_top + page) ScrollTo(w, i - page + 1);
    return TRUE;
  }

  // An item shown repaints with the rows (finding its row alone would walk the tree).
  void InvalidateItem(CWnd* w, uintptr_t id) {
    if (!Exists(id) || !Shown(id)) return;
    w->Invalidate();
  }

  // ---- Items --------------------------------------------------------------------------------

  void Apply(Node& n, const TVITEM& item) {
    // Only the fields named in the mask are taken. A null text stores an empty one.
    if (item.mask & TVIF_TEXT) n.text = item.pszText ? item.pszText : "";
    if (item.mask & TVIF_IMAGE) n.image = item.iImage;
    if (item.mask & TVIF_SELECTEDIMAGE) n.selectedImage = item.iSelectedImage;
    if (item.mask & TVIF_PARAM) n.param = item.lParam;
    // Any non-zero value counts as 1. Once given, the flag overrules the real children, and no
    // message sets it back to -1.
    if (item.mask & TVIF_CHILDREN) n.childrenFlag = item.cChildren ? 1 : 0;
    if (item.mask & TVIF_STATE) {
      // Selection and drop highlight belong to the control; the rest is the caller's.
      UINT mask = item.stateMask & ~(TVIS_SELECTED | TVIS_DROPHILITED);
      n.state = (n.state & ~mask) | (item.state & mask);
    }
  }

  // Returns the new id, or 0 for a null structure or a parent that does not exist. No notification
  // is sent.
  uintptr_t Insert(CWnd* w, const TVINSERTSTRUCT* ins) {
    if (!ins) return 0;
    uintptr_t parent = ins->hParent == nullptr || ins->hParent == TVI_ROOT ? 0 : ToId(ins->hParent);
    if (parent && !Exists(parent)) return 0;
    Node n;
    n.parent = parent;
    Apply(n, ins->item);
    std::vector<uintptr_t>& list = Siblings(parent);
    // The end of the list is the default: it serves TVI_LAST, null, and an insert-after item that
    // is not a child of this parent.
    size_t at = list.size();
    HTREEITEM after = ins->hInsertAfter;
    if (after == TVI_FIRST) {
      at = 0;
    } else if (after == TVI_SORT) {
      // Goes before the first sibling with a greater text, so equal texts keep the order of
      // insertion: "b" into "a", "c" lands at index 1. The comparison is by bytes, and the result
      // is sorted only if the siblings already were.
      at = 0;
      while (at < list.size() && m_nodes.at(list[at]).text <= n.text) ++at;
    } else if (after != TVI_LAST && after != nullptr) {
      auto it = std::find(list.begin(), list.end(), ToId(after));
      if (it != list.end()) at = static_cast<size_t>(it - list.begin()) + 1;
    }
    uintptr_t id = g_nextHandle.fetch_add(1);
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), id);
    // Shown below looks the item up, so the node has to be in the map before the row count is
    // adjusted.
    m_nodes.emplace(id, std::move(n));
    // A new item has no children: it adds one row when it is shown.
    if (m_rowCount >= 0 && Shown(id)) ++m_rowCount;
    Changed(w, false);
    return id;
  }

  // Puts an item before its descendants, an order that both loops in Delete work with.
  void Collect(uintptr_t id, std::vector<uintptr_t>& out) const {
    out.push_back(id);
    if (const Node* n = Find(id))
      for (uintptr_t c : n->children) Collect(c, out);
  }

  // Deletes the item with its subtree (the root: everything). Each deleted item is announced
  // (TVN_DELETEITEM, item data included) before it goes; the parent may destroy the control while
  // it hears of one, so nothing of this object is touched after that.
  BOOL Delete(CWnd* w, uintptr_t id) {
    std::vector<uintptr_t> doomed;
    // A null handle deletes everything, just as TVI_ROOT does, so callers must not pass an unset
    // handle expecting nothing to happen.
    if (reinterpret_cast<HTREEITEM>(id) == TVI_ROOT || id == 0) {
      for (uintptr_t r : m_roots) Collect(r, doomed);
    } else {
      if (!Exists(id)) return FALSE;
      Collect(id, doomed);
    }
    // The edit is cancelled while its item still exists, so that TVN_ENDLABELEDIT can name it.
    // That notice, too, may lead the parent to destroy the control.
    if (m_edit && std::find(doomed.begin(), doomed.end(), m_editItem) != doomed.end()) {
      HWND h = w->m_hWnd;
      EndEdit(w, true);
      if (!IsWindow(h)) return TRUE;
    }
    HWND h = w->m_hWnd;
    // All notices go out before anything is removed, so the parent can still query the whole
    // subtree. Each id is looked up anew because the parent may delete items itself while it
    // handles a notice.
    for (uintptr_t d : doomed) {
      const Node* n = Find(d);
      if (!n) continue;
      NMTREEVIEW nm;
      nm.itemOld.mask = TVIF_HANDLE | TVIF_PARAM;
      nm.itemOld.hItem = ToHandle(d);
      nm.itemOld.lParam = n->param;
      NotifyParent(w, TVN_DELETEITEM, &nm.hdr);
      if (!IsWindow(h)) return TRUE;
    }
    for (uintptr_t d : doomed) {
      Node* n = Find(d);
      if (!n) continue;
      // Ancestors are erased first, so for most of a subtree the parent is gone already and its
      // child list with it. Only the topmost item has a surviving list to leave; asking Siblings
      // for a gone parent would create an empty node.
      if (Exists(n->parent) || n->parent == 0) {
        std::vector<uintptr_t>& list = Siblings(n->parent);
        list.erase(std::remove(list.begin(), list.end(), d), list.end());
      }
      m_nodes.erase(d);
      // The caret is dropped without TVN_SELCHANGED, and no neighbour is selected in its place.
      if (m_sel == d) m_sel = 0;
      if (m_drop == d) m_drop = 0;
      if (m_pressItem == d) m_pressItem = 0;
    }
    Changed(w);
    return TRUE;
  }

  BOOL GetItem(TVITEM* item) const {
    if (!item) return FALSE;
    const Node* n = Find(ToId(item->hItem));
    if (!n) return FALSE;
    if (item->mask & TVIF_TEXT) {
      if (item->pszText && item->cchTextMax > 0) {
        // Copies at most cchTextMax - 1 bytes and ends with a NUL: "Folder" into a buffer of 4
        // gives "Fol". The return value does not tell that text was cut off;
        // CTreeCtrl::GetItemText detects it by the length.
        size_t len = std::min(n->text.size(), static_cast<size_t>(item->cchTextMax - 1));
        std::memcpy(item->pszText, n->text.data(), len);
        item->pszText[len] = '\0';
      }
    }
    if (item->mask & TVIF_IMAGE) item->iImage = n->image;
    if (item->mask & TVIF_SELECTEDIMAGE) item->iSelectedImage = n->selectedImage;
    if (item->mask & TVIF_PARAM) item->lParam = n->param;
    if (item->mask & TVIF_CHILDREN) item->cChildren = HasChildren(*n) ? 1 : 0;
    if (item->mask & TVIF_STATE) {
      // The caret and the drop highlight are added from m_sel and m_drop, then the caller's mask
      // picks the bits wanted.
      UINT state = n->state;
      if (ToId(item->hItem) == m_sel) state |= TVIS_SELECTED;
      if (ToId(item->hItem) == m_drop) state |= TVIS_DROPHILITED;
      item->state = state & item->stateMask;
    }
    return TRUE;
  }

  BOOL SetItem(CWnd* w, const TVITEM* item) {
    if (!item) return FALSE;
    Node* n = Find(ToId(item->hItem));
    if (!n) return FALSE;
    Apply(*n, *item);
    if (item->mask & TVIF_STATE) {
      if ((item->stateMask & TVIS_EXPANDED) || (item->mask & TVIF_CHILDREN)) Changed(w);
      // Apply leaves this bit out of the node, so here it is turned into a move of m_drop, which
      // keeps the highlight on one item at a time.
      if (item->stateMask & TVIS_DROPHILITED) SelectCode(w, TVGN_DROPHILITE, item->state & TVIS_DROPHILITED ? ToId(item->hItem) : 0);
    }
    InvalidateItem(w, ToId(item->hItem));
    return TRUE;
  }

  // Answers first the codes that ignore the item, then those relative to it. 0 means there is
  // none, which is also what TVGN_PARENT gives for a root item.
  uintptr_t Next(uintptr_t id, UINT code, CWnd* w) const {
    switch (code) {
      case TVGN_ROOT: return m_roots.empty() ? 0 : m_roots.front();
      case TVGN_CARET: return m_sel;
      case TVGN_DROPHILITE: return m_drop;
      case TVGN_FIRSTVISIBLE: {
        std::vector<Row> rows = Rows();
        return m_top < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(m_top)].id : 0;
      }
      case TVGN_LASTVISIBLE: {
        std::vector<Row> rows = Rows();
        // The last row of the whole expanded tree, whether or not it is scrolled into view.
        return rows.empty() ? 0 : rows.back().id;
      }
      default: break;
    }
    if (reinterpret_cast<HTREEITEM>(id) == TVI_ROOT && code == TVGN_CHILD) return m_roots.empty() ? 0 : m_roots.front();
    const Node* n = Find(id);
    if (!n) return 0;
    switch (code) {
      case TVGN_PARENT: return n->parent;
      case TVGN_CHILD: return n->children.empty() ? 0 : n->children.front();
      case TVGN_NEXT: case TVGN_PREVIOUS: {
        const std::vector<uintptr_t>* list = SiblingsOf(id);
        if (!list) return 0;
        auto it = std::find(list->begin(), list->end(), id);
        if (it == list->end()) return 0;
        if (code == TVGN_NEXT) return it + 1 == list->end() ? 0 : *(it + 1);
        return it == list->begin() ? 0 : *(it - 1);
      }
      case TVGN_NEXTVISIBLE: case TVGN_PREVIOUSVISIBLE: {
        // Neighbours are taken from the rows, so children of collapsed items are skipped. An item
        // that is itself hidden has no visible neighbour.
        std::vector<Row> rows = Rows();
        int i = RowOf(rows, id);
        if (i < 0) return 0;
        i += code == TVGN_NEXTVISIBLE ? 1 : -1;
        return i >= 0 && i < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(i)].id : 0;
      }
      default: return 0;
    }
  }

  // Expands, collapses or toggles; the user's toggles (notify) ask and tell the parent.
  BOOL Expand(CWnd* w, uintptr_t id, UINT code, bool notify, UINT* doneAction = nullptr) {
    Node* n = Find(id);
    if (!n) return FALSE;
    // The low two bits hold the action; further flag bits are ignored, so a collapse keeps the
    // children in every case.
    UINT action = code & 0x3;
    if (action == TVE_TOGGLE) action = Expanded(*n) ? TVE_COLLAPSE : TVE_EXPAND;
    if (action != TVE_COLLAPSE && action != TVE_EXPAND) return FALSE;
    bool expand = action == TVE_EXPAND;
    // Nothing to expand, or already in the state asked for: FALSE and no notices. This has to come
    // before TVN_ITEMEXPANDING, so that a repeated request is not announced.
    if (!HasChildren(*n) || Expanded(*n) == expand) return FALSE;
    HWND h = w->m_hWnd;
    // TVN_ITEMEXPANDING before and TVN_ITEMEXPANDED after, with the item as it is at that moment.
    auto notice = [&](UINT which) {
      NMTREEVIEW nm;
      nm.action = action;
      nm.itemNew.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE;
      nm.itemNew.hItem = ToHandle(id);
      nm.itemNew.lParam = n->param;
      nm.itemNew.state = n->state;
      return NotifyParent(w, which, &nm.hdr);
    };
    if (notify) {
      if (notice(TVN_ITEMEXPANDING) || !IsWindow(h)) return FALSE;
      // The handler may have deleted the item, so the old pointer is not trusted. It may also have
      // inserted the children, which is how a tree is filled on demand.
      n = Find(id);
      if (!n) return FALSE;
    }
    if (expand) n->state |= TVIS_EXPANDED;
    else n->state &= ~TVIS_EXPANDED;
    // A caret inside a collapsed subtree moves to the collapsed item.
    if (!expand && m_sel && m_sel != id) {
      // Walks up from the caret's parent until it meets the collapsed item. The caret would
      // otherwise stay on a hidden row, where RowOf gives -1 and the arrow keys lose their place.
      // No selection notices are sent for this move.
      for (const Node* p = Find(Find(m_sel) ? Find(m_sel)->parent : 0); p; p = Find(p->parent)) {
        if (p == n) {
          m_sel = id;
          break;
        }
      }
    }
    Changed(w);
    if (doneAction) *doneAction = action;
    // Comes last because the parent may destroy the control while it handles it; nothing of this
    // object may be touched afterwards.
    if (notify) notice(TVN_ITEMEXPANDED);
    return TRUE;
  }

  BOOL SelectCode(CWnd* w, UINT code, uintptr_t id) {
    // Id 0 is allowed and clears the caret or the drop highlight; another id has to exist.
    if (id && !Exists(id)) return FALSE;
    switch (code) {
      case TVGN_CARET: return SelectCaret(w, id, TVC_UNKNOWN);
      case TVGN_DROPHILITE: {
        if (m_drop == id) return TRUE;
        uintptr_t old = m_drop;
        m_drop = id;
        InvalidateItem(w, old);
        InvalidateItem(w, id);
        return TRUE;
      }
      case TVGN_FIRSTVISIBLE: {
        if (!id) return FALSE;
        // Opens the ancestors first, so that the item has a row to be found. ScrollTo still keeps
        // the last page full: with 10 rows and 6 on a page, asking for row 8 gives m_top 4.
        EnsureVisible(w, id);
        ScrollTo(w, RowOf(Rows(), id));
        return TRUE;
      }
      default: return FALSE;
    }
  }

  // Moves the caret with TVN_SELCHANGING (a veto keeps it) and TVN_SELCHANGED.
  BOOL SelectCaret(CWnd* w, uintptr_t id, UINT action) {
    // Selecting the current caret again sends no notices and only brings it into view.
    if (id == m_sel) {
      if (id) EnsureVisible(w, id);
      return TRUE;
    }
    HWND h = w->m_hWnd;
    NMTREEVIEW nm;
    nm.action = action;
    FillItem(nm.itemOld, m_sel);
    FillItem(nm.itemNew, id);
    if (NotifyParent(w, TVN_SELCHANGING, &nm.hdr) || !IsWindow(h)) return FALSE;
    // The handler of TVN_SELCHANGING may have deleted the target, and the caret must not point at
    // a missing item.
    if (id && !Exists(id)) return FALSE;
    uintptr_t old = m_sel;
    m_sel = id;
    InvalidateItem(w, old);
    if (id) {
      EnsureVisible(w, id);
      InvalidateItem(w, id);
    }
    // Sent after m_sel and the view are up to date, so a handler that asks for the selection gets
    // the new item. nm still describes the old item as it was before the change.
    NotifyParent(w, TVN_SELCHANGED, &nm.hdr);
    return TRUE;
  }

  // For id 0 the handle is null and parameter and state keep their defaults; this describes "no
  // item" when there was no caret or it is being cleared.
  void FillItem(TVITEM& item, uintptr_t id) const {
    item.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE;
    item.hItem = ToHandle(id);
    if (const Node* n = Find(id)) {
      item.lParam = n->param;
      item.state = n->state;
    }
  }

  // ---- Hit test and rectangles --------------------------------------------------------------

  uintptr_t HitTest(CWnd* w, CPoint p, UINT* flagsOut) const {
    CRect client;
    w->GetClientRect(&client);
    UINT flags = 0;
    // Outside the client area the sides combine, for instance above and to the left, and no item
    // is returned.
    if (p.y < 0) flags |= TVHT_ABOVE;
    if (p.y >= client.bottom) flags |= TVHT_BELOW;
    if (p.x < 0) flags |= TVHT_TOLEFT;
    if (p.x >= client.right) flags |= TVHT_TORIGHT;
    uintptr_t hit = 0;
    if (!flags) {
      std::vector<Row> rows = Rows();
      // With m_top 3 and a height of 16, y = 40 is row 3 + 2 = 5. An index past the last row is
      // the empty area below the items.
      int i = m_top + p.y / std::max(1, m_itemHeight);
      if (i < static_cast<int>(rows.size())) {
        const Row& row = rows[static_cast<size_t>(i)];
        const Node& n = m_nodes.at(row.id);
        hit = row.id;
        int imageX = ImageX(w, row.depth);
        int textX = TextX(w, row.depth);
        int textRight = textX + TextWidth(w, n.text) + 2 * kLabelPad;
        int linesX = LinesX(w, row.depth);
        if (p.x < imageX) {
          bool buttons = (w->GetStyle() & TVS_HASBUTTONS) && HasChildren(n) && (row.depth > 0 || RootLines(w));
          int centre = linesX + m_indent / 2;
          // The button reaches 9 / 2 + 1 = 5 pixels to each side of the column's centre: with an
          // indent of 19 and linesX 0 the centre is 9 and x from 4 to 14 hits. Only x is compared,
          // so the full row height reacts.
          flags = buttons && std::abs(p.x - centre) <= kButtonSize / 2 + 1 ? TVHT_ONITEMBUTTON : TVHT_ONITEMINDENT;
        } else if (p.x < textX) {
          flags = TVHT_ONITEMICON;
        } else if (p.x < textRight) {
          flags = TVHT_ONITEMLABEL;
        } else {
          flags = TVHT_ONITEMRIGHT;
        }
      } else {
        flags = TVHT_NOWHERE;
      }
    }
    if (flagsOut) *flagsOut = flags;
    return hit;
  }

  // Fails for an item below a collapsed one. A row merely scrolled out of view succeeds, with a
  // rectangle outside the client area.
  BOOL ItemRect(CWnd* w, uintptr_t id, bool textOnly, CRect& out) const {
    const Node* n = Find(id);
    if (!n) return FALSE;
    std::vector<Row> rows = Rows();
    int i = RowOf(rows, id);
    if (i < 0) return FALSE;
    if (textOnly) {
      out = LabelRect(w, i, rows[static_cast<size_t>(i)].depth, n->text);
    } else {
      CRect client;
      w->GetClientRect(&client);
      out = CRect(0, (i - m_top) * m_itemHeight, client.right, (i - m_top + 1) * m_itemHeight);
    }
    return TRUE;
  }

  // ---- Mouse and keys -----------------------------------------------------------------------

  void LButtonDown(CWnd* w, CPoint p) {
    HWND h = w->m_hWnd;
    // A new press calls off a label edit still waiting for its timer.
    w->KillTimer(kEditTimer);
    if (m_edit) EndEdit(w, false);
    // Ending the edit and moving the focus both reach handlers that may destroy the tree, so the
    // window is checked after each.
    if (!IsWindow(h)) return;
    w->SetFocus();
    if (!IsWindow(h)) return;
    UINT flags = 0;
    uintptr_t id = HitTest(w, p, &flags);
    if (id && (flags & TVHT_ONITEMBUTTON)) {
      // A button acts on the press and leaves m_pressed alone, so the release neither selects the
      // item nor counts as a click.
      Expand(w, id, TVE_TOGGLE, true);
      return;
    }
    // On an item the press is only recorded: the caret moves on release, so an item can be dragged
    // without being selected first.
    m_pressed = true;
    m_pressPoint = p;
    m_pressItem = id;
    m_pressFlags = flags;
    // Remembered now because it decides on release between selecting and editing: only a label
    // that was the caret before the press starts an edit.
    m_pressWasSelected = id && id == m_sel && (flags & TVHT_ONITEMLABEL);
    w->SetCapture();
  }

  void MouseMove(CWnd* w, CPoint p) {
    m_bars.MouseMove(w, p);
    if (!m_pressed || !m_pressItem || (w->GetStyle() & TVS_DISABLEDRAGDROP) || !(m_pressFlags & TVHT_ONITEM)) return;
    int drag = std::max(1, GetSystemMetrics(SM_CXDRAG));
    // A drag starts once either axis exceeds the threshold: with 4, a move of 4 pixels is still a
    // click and 5 is a drag. The notice carries the point of the press, not the current one.
    if (std::abs(p.x - m_pressPoint.x) <= drag && std::abs(p.y - m_pressPoint.y) <= drag) return;
    // Ends the press, so the release that follows is not taken for a click.
    m_pressed = false;
    uintptr_t id = m_pressItem;
    CPoint at = m_pressPoint;
    ReleaseCapture();
    const Node* n = Find(id);
    if (!n) return;
    NMTREEVIEW nm;
    nm.action = 0;
    FillItem(nm.itemNew, id);
    nm.ptDrag = at;
    NotifyParent(w, TVN_BEGINDRAG, &nm.hdr);
  }

  void LButtonUp(CWnd* w, CPoint p) {
    // The scroll bar comes first: a release that ends its own drag has nothing to do with items.
    if (m_bars.ButtonUp(w, p)) return;
    if (!m_pressed) return;
    m_pressed = false;
    // The item and flags are those of the press, not of the release point; the pointer may have
    // moved a little within the drag threshold.
    uintptr_t id = m_pressItem;
    UINT flags = m_pressFlags;
    bool wasSelected = m_pressWasSelected;
    HWND h = w->m_hWnd;
    if (GetCapture() == h) ReleaseCapture();
    NMHDR hdr;
    if (NotifyParent(w, NM_CLICK, &hdr) || !IsWindow(h)) return;
    if (!Exists(id)) return;
    // With full-row selection the areas beside the label count as the item as well. A click there
    // selects, but cannot start an edit, since that needs the label.
    bool onItem = (flags & TVHT_ONITEM) || ((w->GetStyle() & TVS_FULLROWSELECT) && (flags & (TVHT_ONITEMRIGHT | TVHT_ONITEMINDENT)));
    if (!onItem) return;
    if (wasSelected && (w->GetStyle() & TVS_EDITLABELS)) {
      // Waits to see whether a second click follows; LButtonDblClk stops the timer, and the double
      // click then expands the item instead of editing it.
      w->SetTimer(kEditTimer, kEditDelay);
      return;
    }
    SelectCaret(w, id, TVC_BYMOUSE);
  }

  void LButtonDblClk(CWnd* w, CPoint p) {
    HWND h = w->m_hWnd;
    w->KillTimer(kEditTimer);
    // The release after the double click must not count as another click.
    m_pressed = false;
    NMHDR hdr;
    if (NotifyParent(w, NM_DBLCLK, &hdr) || !IsWindow(h)) return;
    UINT flags = 0;
    uintptr_t id = HitTest(w, p, &flags);
    // The button is included because its second quick press arrives as a double click: without it,
    // fast clicking on a button would skip every other toggle.
    if (id && (flags & (TVHT_ONITEM | TVHT_ONITEMBUTTON))) Expand(w, id, TVE_TOGGLE, true);
  }

  void RButtonDown(CWnd* w, CPoint p) {
    HWND h = w->m_hWnd;
    if (m_edit) EndEdit(w, false);
    if (!IsWindow(h)) return;
    w->SetFocus();
    if (!IsWindow(h)) return;
    NMHDR hdr;
    if (NotifyParent(w, NM_RCLICK, &hdr) || !IsWindow(h)) return;
    CPoint screen = p;
    w->ClientToScreen(&screen);
    // The context menu is requested on the press, in screen coordinates. The caret is not moved to
    // the item under the pointer.
    w->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(h), MAKELPARAM(screen.x, screen.y));
  }

  // Returns true when the key is used up. The parent hears TVN_KEYDOWN first, for keys the tree
  // does not use as well; its answer is ignored.
  bool KeyDown(CWnd* w, UINT key) {
    HWND h = w->m_hWnd;
    NMTVKEYDOWN nk;
    nk.wVKey = static_cast<WORD>(key);
    NotifyParent(w, TVN_KEYDOWN, &nk.hdr);
    if (!IsWindow(h)) return true;
    if (key == VK_RETURN) {
      NMHDR hdr;
      NotifyParent(w, NM_RETURN, &hdr);
      return true;
    }
    std::vector<Row> rows = Rows();
    if (rows.empty()) return false;
    // i is -1 when there is no caret; up and down then go to the first row.
    int i = RowOf(rows, m_sel);
    int last = static_cast<int>(rows.size()) - 1;
    int page = std::max(1, PerPage(w));
    int to = i;
    switch (key) {
      case VK_UP: to = i < 0 ? 0 : std::max(0, i - 1); break;
      case VK_DOWN: to = i < 0 ? 0 : std::min(last, i + 1); break;
      // A page moves by one row less than fits, so one row stays in view for orientation: from row
      // 10 with 6 on a page, up goes to 5 and down to 15, limited to the rows there are.
      case VK_PRIOR: to = std::max(0, i - page + 1); break;
      case VK_NEXT: to = std::min(last, std::max(0, i) + page - 1); break;
      case VK_HOME: to = 0; break;
      case VK_END: to = last; break;
      case VK_LEFT: case VK_SUBTRACT: {
        if (i < 0) return true;
        const Node& n = m_nodes.at(m_sel);
        // Left first collapses an open item and only then moves to the parent; the minus key just
        // collapses. After either call n must not be used, since a handler may have deleted the
        // item.
        if (Expanded(n) && HasChildren(n)) Expand(w, m_sel, TVE_COLLAPSE, true);
        else if (key == VK_LEFT && n.parent) SelectCaret(w, n.parent, TVC_BYKEYBOARD);
        return true;
      }
      case VK_RIGHT: case VK_ADD: {
        if (i < 0) return true;
        const Node& n = m_nodes.at(m_sel);
        // The mirror case: right opens a closed item first and goes to its first child on the next
        // press, while the plus key only opens.
        if (!Expanded(n) && HasChildren(n)) Expand(w, m_sel, TVE_EXPAND, true);
        else if (key == VK_RIGHT && !n.children.empty()) SelectCaret(w, n.children.front(), TVC_BYKEYBOARD);
        return true;
      }
      case VK_F2:
        if (Exists(m_sel) && (w->GetStyle() & TVS_EDITLABELS)) EditLabel(w, m_sel);
        return true;
      default: return false;
    }
    if (to >= 0 && to <= last) SelectCaret(w, rows[static_cast<size_t>(to)].id, TVC_BYKEYBOARD);
    return true;
  }

  // ---- Label editing ------------------------------------------------------------------------

  CEdit* EditLabel(CWnd* w, uintptr_t id) {
    HWND h = w->m_hWnd;
    if (m_edit) {
      // An edit already open is ended as if confirmed, so its text is offered to the parent before
      // the new edit begins.
      EndEdit(w, false);
      if (!IsWindow(h)) return nullptr;
    }
    Node* n = Find(id);
    if (!n) return nullptr;
    EnsureVisible(w, id);
    // The parent gets a copy, so writing into the buffer does not change the item. The edit itself
    // is filled from the node after the notice, and so picks up a text the handler has set.
    std::string text = n->text;
    NMTVDISPINFO nm;
    nm.item.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_TEXT | TVIF_STATE;
    nm.item.hItem = ToHandle(id);
    nm.item.lParam = n->param;
    nm.item.state = n->state;
    nm.item.pszText = text.data();
    nm.item.cchTextMax = static_cast<int>(text.size()) + 1;
    // A non-zero answer forbids the edit. Rows and text are read again below, since the handler
    // may have changed the tree.
    if (NotifyParent(w, TVN_BEGINLABELEDIT, &nm.hdr) || !IsWindow(h) || !Exists(id)) return nullptr;
    std::vector<Row> rows = Rows();
    int i = RowOf(rows, id);
    if (i < 0) return nullptr;
    CRect label = LabelRect(w, i, rows[static_cast<size_t>(i)].depth, Find(id)->text);
    CRect client;
    w->GetClientRect(&client);
    // Leaves 8 pixels to type in and at least 60 in all, but ends at the client edge: a label from
    // 38 to 70 gives max(78, 98) = 98, or 90 in a client area 90 wide.
    label.right = std::min<LONG>(client.right, std::max<LONG>(label.right + 8, label.left + kMinEditWidth));
    label.left = std::max<LONG>(0, label.left - 1);
    auto edit = std::make_unique<CTreeLabelEdit>(h, ++m_editNumber);
    if (!edit->Create(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, label, w, 1)) return nullptr;
    HFONT font = GdiIsValid(m_font) ? m_font : reinterpret_cast<HFONT>(w->SendMessage(WM_GETFONT));
    if (GdiIsValid(font)) edit->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    edit->SetWindowText(Find(id)->text.c_str());
    edit->SetSel(0, -1);
    // Stored before the focus moves, so whatever the focus change sets off finds the edit already
    // registered.
    m_editItem = id;
    m_edit = std::move(edit);
    m_edit->SetFocus();
    return m_edit.get();
  }

  // Ends the label edit: TVN_ENDLABELEDIT with the new text (null when cancelled); a non-zero
  // answer takes the text. The edit goes away afterwards.
  BOOL EndEdit(CWnd* w, bool cancel) {
    if (!m_edit) return FALSE;
    // Moved out before the parent is told, so a handler that ends the edit again finds none and
    // gets FALSE instead of a second notice. From here on this function has to destroy the window
    // itself.
    std::unique_ptr<CEdit> edit = std::move(m_edit);
    uintptr_t id = m_editItem;
    m_editItem = 0;
    std::string text = edit->GetWindowText().GetString();
    HWND h = w->m_hWnd;
    HWND editHwnd = edit->m_hWnd;
    const Node* n = Find(id);
    BOOL taken = FALSE;
    if (n) {
      NMTVDISPINFO nm;
      nm.item.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_TEXT;
      nm.item.hItem = ToHandle(id);
      nm.item.lParam = n->param;
      nm.item.pszText = cancel ? nullptr : text.data();
      nm.item.cchTextMax = cancel ? 0 : static_cast<int>(text.size()) + 1;
      LRESULT r = NotifyParent(w, TVN_ENDLABELEDIT, &nm.hdr);
      if (!IsWindow(h)) {
        // WM_DESTROY could not clean up this edit, because m_edit was already empty. Members must
        // not be touched here any more.
        if (IsWindow(editHwnd)) edit->DestroyWindow();
        return FALSE;
      }
      if (r && !cancel) {
        // Looked up again because the handler may have deleted the item. Without acceptance the
        // old text stays.
        if (Node* still = Find(id)) {
          still->text = text;
          taken = TRUE;
        }
      }
    }
    // Read before the edit is destroyed, since its focus is gone afterwards. The tree takes the
    // focus back only if the edit had it; when the user has clicked elsewhere, the focus stays
    // there.
    bool hadFocus = GetFocus() == editHwnd;
    if (IsWindow(editHwnd)) edit->DestroyWindow();
    if (hadFocus && IsWindow(h)) w->SetFocus();
    InvalidateItem(w, id);
    return taken;
  }

  // ---- Drag image ---------------------------------------------------------------------------

  CImageList* DragImage(CWnd* w, uintptr_t id) {
    const Node* n = Find(id);
    if (!n) return nullptr;
    int imageW = ImageWidth();
    int textW = TextWidth(w, n->text) + 2 * kLabelPad;
    // Image, gap of 3 and padded label: an image 16 wide with a text of 40 gives 16 + 3 + 40 + 4 =
    // 63. The lower bound of 1 avoids an empty bitmap.
    int cx = std::max(1, (imageW ? imageW + 3 : 0) + textW);
    int cy = std::max(1, m_itemHeight);
    constexpr COLORREF key = RGB(255, 0, 255);
    CClientDC screen(w);
    CDC mem;
    mem.CreateCompatibleDC(&screen);
    CBitmap bitmap;
    bitmap.CreateCompatibleBitmap(&screen, cx, cy);
    CBitmap* old = mem.SelectObject(&bitmap);
    CRect all(0, 0, cx, cy);
    // The background gets a key colour, which Add below turns into transparency, so only image and
    // text follow the pointer.
    mem.FillSolidRect(&all, key);
    if (imageW && m_images) {
      int icx = 0, icy = 0;
      m_images->GetIconSize(&icx, &icy);
      m_images->Draw(&mem, n->image, CPoint(0, (cy - icy) / 2), ILD_TRANSPARENT);
    }
    if (GdiIsValid(m_font)) mem.SelectObject(m_font);
    else SelectWindowFont(w, mem);
    mem.SetBkMode(TRANSPARENT);
    mem.SetTextColor(m_text != CLR_NONE ? m_text : GetSysColor(COLOR_WINDOWTEXT));
    CRect tr(imageW ? imageW + 3 + kLabelPad : kLabelPad, 0, cx, cy);
    mem.DrawText(n->text.c_str(), -1, &tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    // The bitmap has to leave the device context before it goes into the image list, since GDI
    // does not let one in use there be used elsewhere.
    mem.SelectObject(old);
    auto list = std::make_unique<CImageList>();
    if (!list->Create(cx, cy, ILC_COLOR32 | ILC_MASK, 1, 0) || list->Add(&bitmap, key) < 0) return nullptr;
    return list.release();
  }

  // ---- Painting -----------------------------------------------------------------------------

  void Paint(CWnd* w) {
    CPaintDC dc(w);
    CRect client;
    w->GetClientRect(&client);
    if (GdiIsValid(m_font)) dc.SelectObject(m_font);
    else SelectWindowFont(w, dc);
    COLORREF bk = m_bk != CLR_NONE ? m_bk : GetSysColor(COLOR_WINDOW);
    COLORREF text = m_text != CLR_NONE ? m_text : GetSysColor(COLOR_WINDOWTEXT);
    dc.FillSolidRect(&client, bk);
    dc.SetBkMode(TRANSPARENT);
    DWORD style = w->GetStyle();
    bool enabled = w->IsWindowEnabled();
    std::vector<Row> rows = Rows();
    CPen linePen(PS_DOT, 1, GetSysColor(COLOR_GRAYTEXT));
    for (int i = m_top; i < static_cast<int>(rows.size()); ++i) {
      int top = (i - m_top) * m_itemHeight;
      // Stops at the first row wholly below the window; a row cut off by the bottom edge is still
      // painted, though PerPage does not count it.
      if (top >= client.bottom) break;
      const Row& row = rows[static_cast<size_t>(i)];
      const Node& n = m_nodes.at(row.id);
      int mid = top + m_itemHeight / 2;
      bool lines = (style & TVS_HASLINES) && (row.depth > 0 || RootLines(w));
      if (lines) {
        CPen* oldPen = dc.SelectObject(&linePen);
        int x = LinesX(w, row.depth) + m_indent / 2;
        dc.MoveTo(x, mid);
        dc.LineTo(LinesX(w, row.depth) + m_indent, mid);
        const std::vector<uintptr_t>* sib = SiblingsOf(row.id);
        bool hasNext = sib && sib->back() != row.id;
        bool hasPrev = sib && sib->front() != row.id;
        // The upper half of the vertical line joins the previous sibling or the parent, the lower
        // half the next sibling. A first root item starts at its middle and a last child ends
        // there.
        dc.MoveTo(x, hasPrev || row.depth > 0 ? top : mid);
        dc.LineTo(x, hasNext ? top + m_itemHeight : mid);
        // The ancestors' lines passing by.
        uintptr_t a = n.parent;
        // d is the depth of ancestor a, and its line passes through only if a later sibling
        // follows below. With root lines and an indent of 19, an ancestor at depth 1 is drawn at x
        // = 19 + 9 = 28. Depth 0 has a column only with root lines.
        for (int d = row.depth - 1; a && (d > 0 || (d == 0 && RootLines(w))); --d) {
          const std::vector<uintptr_t>* as = SiblingsOf(a);
          if (as && as->back() != a) {
            int ax = LinesX(w, d) + m_indent / 2;
            dc.MoveTo(ax, top);
            dc.LineTo(ax, top + m_itemHeight);
          }
          a = Find(a) ? Find(a)->parent : 0;
        }
        dc.SelectObject(oldPen);
      }
      if ((style & TVS_HASBUTTONS) && HasChildren(n) && (row.depth > 0 || RootLines(w))) {
        int cx = LinesX(w, row.depth) + m_indent / 2;
        CRect box(cx - kButtonSize / 2, mid - kButtonSize / 2, cx + kButtonSize / 2 + 1, mid + kButtonSize / 2 + 1);
        // Painted after the lines and filled, so that they stop at the edge of the box.
        dc.FillSolidRect(&box, bk);
        CBrush frame(GetSysColor(COLOR_GRAYTEXT));
        dc.FrameRect(&box, &frame);
        CPen sign(PS_SOLID, 1, text);
        CPen* oldPen = dc.SelectObject(&sign);
        dc.MoveTo(box.left + 2, mid);
        dc.LineTo(box.right - 2, mid);
        // The horizontal stroke alone is a minus; the vertical one makes it a plus for a collapsed
        // item.
        if (!Expanded(n)) {
          dc.MoveTo(cx, box.top + 2);
          dc.LineTo(cx, box.bottom - 2);
        }
        dc.SelectObject(oldPen);
      }
      bool selected = row.id == m_sel;
      // While a drop target is set it alone is highlighted, so the user sees one target during a
      // drag. Otherwise the caret is highlighted as long as the tree has the focus.
      bool highlighted = row.id == m_drop || (selected && m_focused && !m_drop);
      if (m_images) {
        int icx = 0, icy = 0;
        m_images->GetIconSize(&icx, &icy);
        int index = selected ? n.selectedImage : n.image;
        // An index outside the list draws nothing, but the label keeps its place, so labels at one
        // depth stay aligned.
        if (index >= 0 && index < m_images->GetImageCount())
          m_images->Draw(&dc, index, CPoint(ImageX(w, row.depth), top + (m_itemHeight - icy) / 2), ILD_TRANSPARENT);
      }
      CRect label = LabelRect(w, i, row.depth, n.text);
      if (style & TVS_FULLROWSELECT) label.right = client.right;
      if (highlighted) {
        dc.FillSolidRect(&label, GetSysColor(COLOR_HIGHLIGHT));
        dc.SetTextColor(GetSysColor(COLOR_HIGHLIGHTTEXT));
      } else if (selected && (style & TVS_SHOWSELALWAYS)) {
        // Without the focus the caret gets a muted colour, and only with TVS_SHOWSELALWAYS;
        // otherwise it looks like any other item.
        dc.FillSolidRect(&label, GetSysColor(COLOR_BTNFACE));
        dc.SetTextColor(text);
      } else {
        dc.SetTextColor(enabled ? text : GetSysColor(COLOR_GRAYTEXT));
      }
      CRect tr = label;
      tr.left += kLabelPad;
      dc.DrawText(n.text.c_str(), -1, &tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      if (selected && m_focused) dc.DrawFocusRect(&label);
    }
  }

  // A std::map keeps references to a node valid while others come and go, which Insert and Expand
  // rely on when they hold one across changes.
  std::map<uintptr_t, Node> m_nodes;
  std::vector<uintptr_t> m_roots;
  mutable int m_rowCount = -1;  // rows shown; -1: to be counted
  HFONT m_font = nullptr;
  CImageList* m_images = nullptr;  // not owned
  int m_itemHeight = 16;
  int m_fixedHeight = 0;  // set by TVM_SETITEMHEIGHT; 0: natural
  int m_indent = kDefaultIndent;
  // Index of the first row painted, within the rows that Rows lists. Changed and ScrollTo keep it
  // between 0 and the row count less one page.
  int m_top = 0;
  COLORREF m_bk = CLR_NONE;
  COLORREF m_text = CLR_NONE;
  // Caret and drop target by id, 0 for none. Delete clears them when their item goes.
  uintptr_t m_sel = 0;
  uintptr_t m_drop = 0;
  bool m_focused = false;
  bool m_pressed = false;
  // The press in progress, in client coordinates. These fields mean something only from
  // LButtonDown until m_pressed is cleared and the handler has copied them.
  CPoint m_pressPoint{0, 0};
  uintptr_t m_pressItem = 0;
  UINT m_pressFlags = 0;
  bool m_pressWasSelected = false;
  std::unique_ptr<CEdit> m_edit;
  uintptr_t m_editItem = 0;
  // Raised for each new edit and not reset, so that late messages of earlier edits can be told
  // apart.
  WPARAM m_editNumber = 0;
  // The scroll bar keeps no copy of position, page or count: it asks through this callback, and so
  // follows the tree's current state.
  CNcScrollBars m_bars{[this](CWnd* w, bool) {
    return NcScrollMetrics{m_top, PerPage(w), RowCount()};
  }};
};

}  // namespace

void EnsureTreeViewClass() {
  static bool done = false;
  if (done) return;
  done = true;
  // CS_DBLCLKS is what makes the window receive WM_LBUTTONDBLCLK; without it the second click
  // would arrive as an ordinary press and start an edit instead of toggling.
  RegisterWindowClass("SysTreeView32", CS_DBLCLKS, &MakeClassProc<TreeViewProc>, GetSysColorBrush(COLOR_WINDOW));
}

BOOL CTreeCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  // The class has to be registered before a window of it can be created; repeated calls return at
  // once.
  EnsureTreeViewClass();
  return CWnd::Create("SysTreeView32", "", style, rect, parent, id);
}

HTREEITEM CTreeCtrl::InsertItem(UINT mask, const char* text, int image, int selectedImage, UINT state,
                                UINT stateMask, LPARAM param, HTREEITEM parent, HTREEITEM insertAfter) {
  TVINSERTSTRUCT ins;
  ins.hParent = parent;
  ins.hInsertAfter = insertAfter;
  ins.item.mask = mask;
  // The cast only fits the structure, which GetItem also uses as an output buffer. Inserting
  // copies the text and does not write to it.
  ins.item.pszText = const_cast<char*>(text);
  ins.item.iImage = image;
  ins.item.iSelectedImage = selectedImage;
  ins.item.state = state;
  ins.item.stateMask = stateMask;
  ins.item.lParam = param;
  return InsertItem(&ins);
}

HTREEITEM CTreeCtrl::InsertItem(const char* text, HTREEITEM parent, HTREEITEM insertAfter) {
  return InsertItem(TVIF_TEXT, text, 0, 0, 0, 0, 0, parent, insertAfter);
}

HTREEITEM CTreeCtrl::InsertItem(const char* text, int image, int selectedImage, HTREEITEM parent,
                                HTREEITEM insertAfter) {
  // The mask names only text and images, so the zeros passed for state and parameter are ignored.
  return InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE, text, image, selectedImage, 0, 0, 0, parent,
                    insertAfter);
}

CString CTreeCtrl::GetItemText(HTREEITEM item) const {
  std::string buf(256, '\0');
  for (;;) {
    TVITEM tv;
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = buf.data();
    tv.cchTextMax = static_cast<int>(buf.size());
    buf[0] = '\0';
    if (!GetItem(&tv)) return CString("");
    size_t len = std::strlen(buf.c_str());
    // A full buffer may mean the text was cut off, so it is doubled and read again. A text of 300
    // first gives 255 bytes, and 255 + 1 is not below 256; with 512 bytes, 301 is and the text is
    // returned. An unknown item ends the loop above with an empty string.
    if (len + 1 < buf.size()) return CString(buf.c_str());
    buf.assign(buf.size() * 2, '\0');
  }
}

BOOL CTreeCtrl::SetItemText(HTREEITEM item, const char* text) {
  TVITEM tv;
  tv.mask = TVIF_TEXT;
  tv.hItem = item;
  tv.pszText = const_cast<char*>(text);
  return SetItem(&tv);
}

BOOL CTreeCtrl::GetItemImage(HTREEITEM item, int& image, int& selectedImage) const {
  TVITEM tv;
  tv.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  tv.hItem = item;
  // On failure the caller's two variables are left as they were.
  if (!GetItem(&tv)) return FALSE;
  image = tv.iImage;
  selectedImage = tv.iSelectedImage;
  return TRUE;
}

BOOL CTreeCtrl::SetItemImage(HTREEITEM item, int image, int selectedImage) {
  TVITEM tv;
  tv.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  tv.hItem = item;
  tv.iImage = image;
  tv.iSelectedImage = selectedImage;
  return SetItem(&tv);
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM item) const {
  TVITEM tv;
  tv.mask = TVIF_PARAM;
  tv.hItem = item;
  // An unknown item gives 0, which cannot be told from an item whose data is 0.
  return GetItem(&tv) ? static_cast<DWORD_PTR>(tv.lParam) : 0;
}

BOOL CTreeCtrl::SetItemData(HTREEITEM item, DWORD_PTR data) {
  TVITEM tv;
  tv.mask = TVIF_PARAM;
  tv.hItem = item;
  tv.lParam = static_cast<LPARAM>(data);
  return SetItem(&tv);
}

UINT CTreeCtrl::GetItemState(HTREEITEM item, UINT stateMask) const {
  TVITEM tv;
  tv.mask = TVIF_STATE;
  tv.hItem = item;
  tv.stateMask = stateMask;
  // Only bits in stateMask come back, caret and drop highlight included if asked for; an unknown
  // item gives 0.
  return GetItem(&tv) ? tv.state : 0;
}

BOOL CTreeCtrl::SetItemState(HTREEITEM item, UINT state, UINT stateMask) {
  TVITEM tv;
  tv.mask = TVIF_STATE;
  tv.hItem = item;
  tv.state = state;
  // Bits outside the mask keep their value, so setting one flag needs that flag in both state and
  // mask, and clearing it needs it in the mask alone.
  tv.stateMask = stateMask;
  return SetItem(&tv);
}

HTREEITEM CTreeCtrl::HitTest(CPoint point, UINT* flags) const {
  TVHITTESTINFO info;
  info.pt = point;
  HTREEITEM item = HitTest(&info);
  if (flags) *flags = info.flags;
  return item;
}

BOOL CTreeCtrl::GetItemRect(HTREEITEM item, RECT* rect, BOOL textOnly) const {
  if (!rect) return FALSE;
  // The message has no separate parameter for the item, so its handle travels in the rectangle's
  // first bytes. Use the rectangle only when the result is TRUE.
  std::memcpy(static_cast<void*>(rect), &item, sizeof item);
  return static_cast<BOOL>(::SendMessage(m_hWnd, TVM_GETITEMRECT, textOnly, reinterpret_cast<LPARAM>(rect)));
}

CEdit* CTreeCtrl::EditLabel(HTREEITEM item) {
  HWND h = reinterpret_cast<HWND>(SendMessage(TVM_EDITLABEL, 0, reinterpret_cast<LPARAM>(item)));
  // The tree owns the edit and destroys it when editing ends, so the pointer must not be kept or
  // deleted. Null means the item is unknown, the parent refused, or the edit could not be made.
  return h ? static_cast<CEdit*>(CWnd::FromHandle(h)) : nullptr;
}

CEdit* CTreeCtrl::GetEditControl() const {
  HWND h = reinterpret_cast<HWND>(::SendMessage(m_hWnd, TVM_GETEDITCONTROL));
  return h ? static_cast<CEdit*>(CWnd::FromHandle(h)) : nullptr;
}
