/*
 * Implements the "ToolbarWindow32" window class and the two classes that programs drive it with.
 * The window procedure owns the buttons, their states and their rectangles, and the wrappers reach
 * these through TB_* messages. A change to the buttons or their looks leads to a new layout,
 * refreshed tip tools and a repaint, while mouse input moves the hot and pressed states and ends
 * in WM_COMMAND or TBN_DROPDOWN to the parent. CToolBar adds borders, resource loading, row or
 * column docking and command updates on top. Its window must exist before buttons or images can be
 * set, and its image list is shared with the control by pointer.
 */
#include "ui_toolbar.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ui_control_util.h"
#include "ui_controls.h"
#include "ui_dc.h"
#include "ui_icon.h"
#include "ui_resources.h"

namespace {

constexpr int kSeparatorWidth = 8;   // a separator whose iBitmap is 0
constexpr int kPadX = 7;             // room around a button's content
constexpr int kPadY = 6;
constexpr int kArrowWidth = 13;      // the arrow part of a drop-down button (TBSTYLE_EX_DRAWDDARROWS)
constexpr intptr_t kMaxStringIndex = 0xFFFF;  // iString above this is a text pointer

// The tip of a command: the part of its string resource after '\n', the whole string without one.
std::string TipText(UINT id) {
  // "Open a file\nOpen" gives "Open". A string that ends in '\n' gives an empty tip, and SyncTips
  // then makes no tool for that command.
  std::string s = LoadStringResource(id).str();
  size_t nl = s.find('\n');
  return nl == std::string::npos ? s : s.substr(nl + 1);
}

// Window procedure and state of one bar. m_rects runs parallel to m_buttons, and m_hot and
// m_tracking are indices into both, so code that adds or removes buttons must shift these indices
// and then call Changed.
class ToolBarProc : public CWindowClassProc {
 public:
  ~ToolBarProc() override = default;

  // Returns true when the message is dealt with and *r holds its result; false passes it on to
  // further handling, as for WM_SIZE, which the bar merely observes.
  bool Proc(CWnd* w, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) override {
    switch (m) {
      case TB_BUTTONSTRUCTSIZE: *r = 0; return true;
      case TB_ADDBUTTONS: case TB_INSERTBUTTON: {
        auto* b = reinterpret_cast<const TBBUTTON*>(lp);
        int count = m == TB_ADDBUTTONS ? static_cast<int>(wp) : 1;
        if (!b || count < 0) { *r = FALSE; return true; }
        // TB_ADDBUTTONS appends; an insert position beyond the end is clamped to the end, so it
        // appends too.
        size_t at = m == TB_ADDBUTTONS ? m_buttons.size() : std::min<size_t>(wp, m_buttons.size());
        // Converted into a separate vector first, so the bar's own list grows in a single insert.
        std::vector<Button> added;
        for (int i = 0; i < count; ++i) added.push_back(FromTbButton(b[i]));
        m_buttons.insert(m_buttons.begin() + static_cast<long>(at), added.begin(), added.end());
        // Indices at or after the insertion point follow their buttons: with hot at 2, one button
        // inserted at 1 moves hot to 3. The value -1 is below every position and stays as it is.
        if (m_hot >= static_cast<int>(at)) m_hot += count;
        if (m_tracking >= static_cast<int>(at)) m_tracking += count;
        Changed(w);
        *r = TRUE;
        return true;
      }
      case TB_DELETEBUTTON: {
        if (wp >= m_buttons.size()) { *r = FALSE; return true; }
        int index = static_cast<int>(wp);
        m_buttons.erase(m_buttons.begin() + index);
        // A deleted button takes its hot or tracking role with it, and indices behind it move down
        // by one.
        if (m_hot == index) m_hot = -1; else if (m_hot > index) --m_hot;
        if (m_tracking == index) m_tracking = -1; else if (m_tracking > index) --m_tracking;
        Changed(w);
        *r = TRUE;
        return true;
      }
      case TB_BUTTONCOUNT: *r = static_cast<LRESULT>(m_buttons.size()); return true;
      case TB_GETBUTTON: {
        auto* b = reinterpret_cast<TBBUTTON*>(lp);
        if (!b || wp >= m_buttons.size()) { *r = FALSE; return true; }
        *b = m_buttons[wp].b;
        *r = TRUE;
        return true;
      }
      case TB_COMMANDTOINDEX: *r = IndexOf(static_cast<int>(wp)); return true;
      case TB_GETITEMRECT: case TB_GETRECT: {
        auto* rect = reinterpret_cast<RECT*>(lp);
        int index = m == TB_GETRECT ? IndexOf(static_cast<int>(wp)) : static_cast<int>(wp);
        // A hidden button has no place in the layout, so asking for its rectangle fails as it does
        // for a bad index.
        if (!rect || !Valid(index) || IsHidden(index)) { *r = FALSE; return true; }
        // Style, width or font may have changed since the last layout, so it is checked before the
        // rectangle is read.
        EnsureLayout(w);
        *rect = m_rects[static_cast<size_t>(index)];
        *r = TRUE;
        return true;
      }
      case TB_SETBUTTONINFO: case TB_GETBUTTONINFO: {
        auto* info = reinterpret_cast<TBBUTTONINFO*>(lp);
        // wp is a position with TBIF_BYINDEX and a command id without it. A null info becomes -1
        // and fails the check below.
        int index = !info ? -1 : (info->dwMask & TBIF_BYINDEX) ? static_cast<int>(wp) : IndexOf(static_cast<int>(wp));
        if (!Valid(index)) { *r = m == TB_SETBUTTONINFO ? FALSE : -1; return true; }
        if (m == TB_SETBUTTONINFO) {
          SetInfo(w, index, *info);
          *r = TRUE;
        } else {
          // GetInfo may report a width taken from m_rects, so the layout has to be current first.
          EnsureLayout(w);
          GetInfo(index, info);
          *r = index;
        }
        return true;
      }
      case TB_GETBUTTONTEXT: {
        int index = IndexOf(static_cast<int>(wp));
        if (!Valid(index)) { *r = -1; return true; }
        std::string text = Text(index);
        // The message carries no buffer size, so the caller must supply room for the text and its
        // terminator. With a null lp just the length is returned, which lets a caller measure
        // first.
        if (lp) std::memcpy(reinterpret_cast<char*>(lp), text.c_str(), text.size() + 1);
        *r = static_cast<LRESULT>(text.size());
        return true;
      }
      case TB_ADDSTRING: *r = AddStrings(wp, lp); Changed(w); return true;
      case TB_HITTEST: *r = lp ? HitTest(w, *reinterpret_cast<POINT*>(lp)) : -1; return true;

      case TB_ENABLEBUTTON: *r = SetStateBit(w, static_cast<int>(wp), TBSTATE_ENABLED, LOWORD(static_cast<DWORD>(lp)) != 0); return true;
      case TB_CHECKBUTTON: {
        int index = IndexOf(static_cast<int>(wp));
        bool on = LOWORD(static_cast<DWORD>(lp)) != 0;
        // The neighbours lose their check before this button gets its own, which keeps at most one
        // checked when a group button is switched on this way.
        if (on && Valid(index)) UncheckGroup(w, index);
        *r = SetStateBit(w, static_cast<int>(wp), TBSTATE_CHECKED, on);
        return true;
      }
      case TB_PRESSBUTTON: *r = SetStateBit(w, static_cast<int>(wp), TBSTATE_PRESSED, LOWORD(static_cast<DWORD>(lp)) != 0); return true;
      case TB_INDETERMINATE: *r = SetStateBit(w, static_cast<int>(wp), TBSTATE_INDETERMINATE, LOWORD(static_cast<DWORD>(lp)) != 0); return true;
      case TB_HIDEBUTTON: {
        *r = SetStateBit(w, static_cast<int>(wp), TBSTATE_HIDDEN, LOWORD(static_cast<DWORD>(lp)) != 0);
        // Hiding or showing moves the buttons behind it, so a repaint alone, as for the other
        // state bits, would not do.
        Changed(w);
        return true;
      }
      case TB_ISBUTTONENABLED: *r = StateOf(static_cast<int>(wp)) & TBSTATE_ENABLED; return true;
      case TB_ISBUTTONCHECKED: *r = StateOf(static_cast<int>(wp)) & TBSTATE_CHECKED; return true;
      case TB_ISBUTTONPRESSED: *r = StateOf(static_cast<int>(wp)) & TBSTATE_PRESSED; return true;
      case TB_ISBUTTONHIDDEN: *r = StateOf(static_cast<int>(wp)) & TBSTATE_HIDDEN; return true;
      case TB_ISBUTTONINDETERMINATE: *r = StateOf(static_cast<int>(wp)) & TBSTATE_INDETERMINATE; return true;
      case TB_SETSTATE: {
        int index = IndexOf(static_cast<int>(wp));
        if (!Valid(index)) { *r = FALSE; return true; }
        BYTE old = m_buttons[static_cast<size_t>(index)].b.fsState;
        m_buttons[static_cast<size_t>(index)].b.fsState = static_cast<BYTE>(LOWORD(static_cast<DWORD>(lp)));
        // The XOR leaves the bits that differ. Only the hidden and wrap bits affect positions;
        // going from enabled to enabled and checked, for example, needs just a repaint.
        if ((old ^ m_buttons[static_cast<size_t>(index)].b.fsState) & (TBSTATE_HIDDEN | TBSTATE_WRAP)) Changed(w);
        else w->Invalidate();
        *r = TRUE;
        return true;
      }
      case TB_GETSTATE: {
        int index = IndexOf(static_cast<int>(wp));
        *r = Valid(index) ? m_buttons[static_cast<size_t>(index)].b.fsState : -1;
        return true;
      }
      case TB_GETHOTITEM: *r = m_hot; return true;
      // The previous hot index is stored as the result before SetHot replaces it.
      case TB_SETHOTITEM: *r = m_hot; SetHot(w, static_cast<int>(wp)); return true;

      case TB_SETBUTTONSIZE:
        m_buttonSize = CSize(LOWORD(static_cast<DWORD>(lp)), HIWORD(static_cast<DWORD>(lp)));
        Changed(w);
        *r = TRUE;
        return true;
      case TB_SETBITMAPSIZE:
        m_bitmapSize = CSize(LOWORD(static_cast<DWORD>(lp)), HIWORD(static_cast<DWORD>(lp)));
        Changed(w);
        *r = TRUE;
        return true;
      case TB_GETBUTTONSIZE:
        // The size reported is the one Layout worked out, which can exceed the size set with
        // TB_SETBUTTONSIZE when the content needs more.
        EnsureLayout(w);
        *r = MAKELRESULT(m_commonWidth, m_rowHeight);
        return true;
      case TB_SETBUTTONWIDTH:
        // The low word is the minimum and the high word the maximum; Layout reads 0 in either as
        // no limit.
        m_minWidth = LOWORD(static_cast<DWORD>(lp));
        m_maxWidth = HIWORD(static_cast<DWORD>(lp));
        Changed(w);
        *r = TRUE;
        return true;
      case TB_SETMAXTEXTROWS: m_textRows = static_cast<int>(wp); Changed(w); *r = TRUE; return true;
      case TB_GETTEXTROWS: *r = m_textRows; return true;
      case TB_AUTOSIZE: AutoSize(w); *r = 0; return true;
      case TB_SETIMAGELIST: case TB_SETHOTIMAGELIST: case TB_SETDISABLEDIMAGELIST: {
        // One path serves all three lists and returns the previous pointer. The bar stores the
        // pointers without owning them, so a list must stay alive for as long as it is set here.
        CImageList** slot = m == TB_SETIMAGELIST ? &m_list : m == TB_SETHOTIMAGELIST ? &m_hotList : &m_disabledList;
        *r = reinterpret_cast<LRESULT>(*slot);
        *slot = reinterpret_cast<CImageList*>(lp);
        int cx = 0, cy = 0;
        // The normal list alone sets the image size used in the layout; the hot and disabled lists
        // are drawn at that same size.
        if (m == TB_SETIMAGELIST && m_list && m_list->GetIconSize(&cx, &cy)) m_bitmapSize = CSize(cx, cy);
        Changed(w);
        return true;
      }
      case TB_GETIMAGELIST: *r = reinterpret_cast<LRESULT>(m_list); return true;
      case TB_GETHOTIMAGELIST: *r = reinterpret_cast<LRESULT>(m_hotList); return true;
      case TB_GETDISABLEDIMAGELIST: *r = reinterpret_cast<LRESULT>(m_disabledList); return true;
      case TB_SETEXTENDEDSTYLE: *r = static_cast<LRESULT>(m_exStyle); m_exStyle = static_cast<DWORD>(lp); Changed(w); return true;
      case TB_GETEXTENDEDSTYLE: *r = static_cast<LRESULT>(m_exStyle); return true;
      // Just the low word, which holds the control's own style bits, is replaced; the WS_* bits
      // above it stay.
      case TB_SETSTYLE: w->ModifyStyle(0xFFFF, static_cast<DWORD>(lp) & 0xFFFF); Changed(w); *r = 0; return true;
      case TB_GETSTYLE: *r = static_cast<LRESULT>(w->GetStyle() & 0xFFFF); return true;
      case TB_SETTOOLTIPS:
        // A control from outside takes the place of the bar's own one. Clearing m_tipTools makes
        // SyncTips register every tool afresh with the new control. With a null handle, SyncTips
        // creates an own control again if TBSTYLE_TOOLTIPS is set.
        if (m_ownTip) m_ownTip.reset();
        m_tip = reinterpret_cast<HWND>(wp);
        m_tipTools.clear();
        SyncTips(w);
        *r = 0;
        return true;
      case TB_GETTOOLTIPS: EnsureTip(w); *r = reinterpret_cast<LRESULT>(m_tip); return true;

      case WM_SIZE: case WM_SETFONT:
        Changed(w);
        return false;
      case WM_DESTROY:
        m_ownTip.reset();
        m_tip = nullptr;
        return false;
      case WM_MOUSEMOVE: Relay(w, m, wp, lp); OnMouseMove(w, CPoint(lp)); *r = 0; return true;
      case WM_MOUSELEAVE:
        m_leaveArmed = false;
        // While a button is held down, leaving the window does not change the hot button.
        if (m_tracking < 0) SetHot(w, -1);
        *r = 0;
        return true;
      case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: Relay(w, m, wp, lp); OnButtonDown(w, CPoint(lp)); *r = 0; return true;
      case WM_LBUTTONUP: Relay(w, m, wp, lp); OnButtonUp(w, CPoint(lp)); *r = 0; return true;
      case WM_CAPTURECHANGED:
        // Capture was taken away while a button was held, so the press is dropped without a click.
        // OnButtonUp clears m_tracking before it releases the capture, so a normal release does
        // not get in here.
        if (m_tracking >= 0) {
          int index = m_tracking;
          m_tracking = -1;
          SetPressed(w, index, false);
        }
        return false;
      case WM_ERASEBKGND: *r = Erase(w, CDC::FromHandle(reinterpret_cast<HDC>(wp))); return true;
      case WM_PAINT: Paint(w); *r = 0; return true;
      default: return false;
    }
  }

 private:
  // One button as the bar keeps it: the caller's TBBUTTON plus what that structure can't hold.
  // When ownText is set, text counts and b.iString is not consulted.
  struct Button {
    TBBUTTON b;
    std::string text;  // the button's own text (iString was a pointer, or TBIF_TEXT)
    bool ownText = false;
    int cx = 0;        // a width set with TBIF_SIZE; 0: from the layout
  };

  // ---- buttons ------------------------------------------------------------------------------

  Button FromTbButton(const TBBUTTON& tb) const {
    Button b;
    b.b = tb;
    // A pointer is told from an index by its size. The text is copied, so the caller's string need
    // not outlive the call, and iString becomes -1 so that it can't be taken for an index later.
    if (tb.iString > kMaxStringIndex) {
      b.text = reinterpret_cast<const char*>(tb.iString);
      b.ownText = true;
      b.b.iString = -1;
    }
    return b;
  }

  bool Valid(int index) const { return index >= 0 && index < static_cast<int>(m_buttons.size()); }
  // This helper and the ones below index without a check, so callers must have a valid index
  // already.
  bool IsSeparator(int index) const { return (m_buttons[static_cast<size_t>(index)].b.fsStyle & BTNS_SEP) != 0; }
  bool IsHidden(int index) const { return (m_buttons[static_cast<size_t>(index)].b.fsState & TBSTATE_HIDDEN) != 0; }
  bool IsEnabled(int index) const { return (m_buttons[static_cast<size_t>(index)].b.fsState & TBSTATE_ENABLED) != 0; }
  bool IsCheckGroup(int index) const {
    // The group style is made of several bits and a plain check button has one of them, so all
    // must match; a test for non-zero would take check buttons for group members.
    return (m_buttons[static_cast<size_t>(index)].b.fsStyle & BTNS_CHECKGROUP) == BTNS_CHECKGROUP;
  }

  int IndexOf(int id) const {
    // The first match wins, so where commands repeat, as they do among separators, later buttons
    // can be reached by index alone.
    for (size_t i = 0; i < m_buttons.size(); ++i)
      if (m_buttons[i].b.idCommand == id) return static_cast<int>(i);
    return -1;
  }

  int StateOf(int id) const {
    int index = IndexOf(id);
    // An unknown command reads as no state bits at all, so each TB_ISBUTTON... query answers 0 for
    // it.
    return Valid(index) ? m_buttons[static_cast<size_t>(index)].b.fsState : 0;
  }

  std::string Text(int index) const {
    const Button& b = m_buttons[static_cast<size_t>(index)];
    // Own text wins even when it is empty. Otherwise iString selects from the strings added with
    // TB_ADDSTRING, and an index outside that list gives no text.
    if (b.ownText) return b.text;
    if (b.b.iString >= 0 && b.b.iString < static_cast<intptr_t>(m_strings.size())) return m_strings[static_cast<size_t>(b.b.iString)];
    return std::string();
  }

  // Text shown on the button, "" when the bar shows none for it.
  std::string ShownText(CWnd* w, int index) const {
    // Zero text rows hide the text of all buttons. In a list-style bar with mixed buttons, only
    // those marked BTNS_SHOWTEXT show theirs.
    if (m_textRows <= 0) return std::string();
    bool mixed = (w->GetStyle() & TBSTYLE_LIST) && (m_exStyle & TBSTYLE_EX_MIXEDBUTTONS);
    if (mixed && !(m_buttons[static_cast<size_t>(index)].b.fsStyle & BTNS_SHOWTEXT)) return std::string();
    return Text(index);
  }

  // TB_ADDSTRING: a list of strings each ended by '\0', the list by an empty one; or, with an
  // instance, a string resource whose first character separates the strings.
  LRESULT AddStrings(WPARAM instance, LPARAM lp) {
    // The result is the index of the first string added, which the caller uses as iString for its
    // buttons.
    LRESULT first = static_cast<LRESULT>(m_strings.size());
    if (instance) {
      std::string s = LoadStringResource(LOWORD(static_cast<DWORD>(lp))).str();
      if (s.empty()) return -1;
      char sep = s[0];
      size_t start = 1;
      while (start <= s.size()) {
        size_t end = s.find(sep, start);
        if (end == std::string::npos) end = s.size();
        // With "|Cut|Copy|" this adds "Cut" and "Copy"; the separator at the end adds nothing. An
        // empty piece between two separators is kept, so the strings after it hold their expected
        // indices.
        if (end > start || end < s.size()) m_strings.push_back(s.substr(start, end - start));
        start = end + 1;
      }
      return first;
    }
    const char* p = reinterpret_cast<const char*>(lp);
    if (!p) return -1;
    while (*p) {
      m_strings.emplace_back(p);
      // Steps over the string and its terminator; if an empty string stands there, the loop ends.
      p += std::strlen(p) + 1;
    }
    return first;
  }

  // Copies just the fields named in the mask and lays out once at the end, so several fields set
  // together cost one layout.
  void SetInfo(CWnd* w, int index, const TBBUTTONINFO& info) {
    Button& b = m_buttons[static_cast<size_t>(index)];
    if (info.dwMask & TBIF_COMMAND) b.b.idCommand = info.idCommand;
    if (info.dwMask & TBIF_IMAGE) b.b.iBitmap = info.iImage;
    if (info.dwMask & TBIF_STATE) b.b.fsState = info.fsState;
    if (info.dwMask & TBIF_STYLE) b.b.fsStyle = info.fsStyle;
    if (info.dwMask & TBIF_LPARAM) b.b.dwData = info.lParam;
    // A width of 0 hands the button back to the layout's own width.
    if (info.dwMask & TBIF_SIZE) b.cx = info.cx;
    if (info.dwMask & TBIF_TEXT) {
      // A null text becomes an own empty text, which hides a string the button had from the shared
      // list.
      b.text = info.pszText ? info.pszText : "";
      b.ownText = true;
    }
    Changed(w);
  }

  void GetInfo(int index, TBBUTTONINFO* info) const {
    const Button& b = m_buttons[static_cast<size_t>(index)];
    if (info->dwMask & TBIF_COMMAND) info->idCommand = b.b.idCommand;
    if (info->dwMask & TBIF_IMAGE) info->iImage = b.b.iBitmap;
    if (info->dwMask & TBIF_STATE) info->fsState = b.b.fsState;
    if (info->dwMask & TBIF_STYLE) info->fsStyle = b.b.fsStyle;
    if (info->dwMask & TBIF_LPARAM) info->lParam = b.b.dwData;
    if (info->dwMask & TBIF_SIZE) {
      const CRect& rc = m_rects[static_cast<size_t>(index)];
      // Without a fixed width the laid-out width is reported, so it includes the arrow part.
      info->cx = static_cast<WORD>(b.cx ? b.cx : rc.Width());
    }
    if ((info->dwMask & TBIF_TEXT) && info->pszText && info->cchText > 0)
      CopyTextBounded(info->pszText, static_cast<size_t>(info->cchText), Text(index));
  }

  // Sets or clears a state bit of the button with the command id; repaints when it changed.
  LRESULT SetStateBit(CWnd* w, int id, UINT bit, bool on) {
    int index = IndexOf(id);
    if (!Valid(index)) return FALSE;
    BYTE& state = m_buttons[static_cast<size_t>(index)].b.fsState;
    BYTE wanted = static_cast<BYTE>(on ? (state | bit) : (state & ~bit));
    if (wanted != state) {
      state = wanted;
      // A disabled button can't stay hot; OnMouseMove would not choose it either.
      if (bit == TBSTATE_ENABLED && !on && m_hot == index) m_hot = -1;
      w->Invalidate();
    }
    return TRUE;
  }

  // Works by index, as a press belongs to a position and commands may repeat. A stale index is
  // ignored, and an unchanged state causes no repaint, which matters because OnMouseMove calls
  // this on each move.
  void SetPressed(CWnd* w, int index, bool on) {
    if (!Valid(index)) return;
    BYTE& state = m_buttons[static_cast<size_t>(index)].b.fsState;
    BYTE wanted = static_cast<BYTE>(on ? (state | TBSTATE_PRESSED) : (state & ~TBSTATE_PRESSED));
    if (wanted == state) return;
    state = wanted;
    w->Invalidate();
  }

  // The check-group buttons next to the index (no separator or other button between) lose their
  // check.
  void UncheckGroup(CWnd* w, int index) {
    // With group buttons at 2, 3 and 4 and a separator at 5, a call for 3 clears 2 and 4. The
    // button itself is left to the caller.
    if (!IsCheckGroup(index)) return;
    auto clear = [&](int i) {
      BYTE& s = m_buttons[static_cast<size_t>(i)].b.fsState;
      if (s & TBSTATE_CHECKED) {
        s = static_cast<BYTE>(s & ~TBSTATE_CHECKED);
        w->Invalidate();
      }
    };
    for (int i = index - 1; i >= 0 && IsCheckGroup(i); --i) clear(i);
    for (int i = index + 1; Valid(i) && IsCheckGroup(i); ++i) clear(i);
  }

  // ---- layout -------------------------------------------------------------------------------

  bool HasArrowPart(int index) const {
    // The arrow is a separate target only when the extended style asks for it and the button is
    // not a whole drop-down, where any point opens the menu.
    const TBBUTTON& b = m_buttons[static_cast<size_t>(index)].b;
    return (m_exStyle & TBSTYLE_EX_DRAWDDARROWS) && (b.fsStyle & BTNS_DROPDOWN) && !(b.fsStyle & BTNS_WHOLEDROPDOWN);
  }

  // Recomputes every button's rectangle: one row from the left (wrapping with TBSTYLE_WRAPABLE or
  // after a TBSTATE_WRAP button), all buttons as high as the tallest content needs.
  void Layout(CWnd* w) {
    // Works in two passes: the first measures the content and finds the common width and height,
    // the second places the buttons. Positions can't be settled earlier because one tall or wide
    // button affects the rest.
    size_t n = m_buttons.size();
    // Every rectangle starts empty and a hidden button's stays so, which makes hit tests and
    // painting pass over it.
    m_rects.assign(n, CRect());
    CRect area;
    w->GetClientRect(&area);
    // Remembers what this layout was based on, so that EnsureLayout can see when it is out of
    // date.
    m_layoutKey = LayoutKey{w->GetStyle(), area.Width(), reinterpret_cast<HFONT>(w->SendMessage(WM_GETFONT))};
    m_laidOut = true;
    CClientDC dc(w);
    SelectWindowFont(w, dc);
    // The sample has an ascender and a descender, so it gives a full line height even for texts
    // without them.
    int lineHeight = dc.GetTextExtent("Ag", 2).cy;
    bool list = (w->GetStyle() & TBSTYLE_LIST) != 0;
    std::vector<int> need(n, 0);
    int height = m_buttonSize.cy;
    int common = m_buttonSize.cx;
    // Hidden buttons are measured too, so showing or hiding one does not change the size of the
    // others.
    for (size_t i = 0; i < n; ++i) {
      if (IsSeparator(static_cast<int>(i))) continue;
      std::string text = ShownText(w, static_cast<int>(i));
      CSize t = text.empty() ? CSize(0, 0) : dc.GetTextExtent(CString(text));
      if (!text.empty()) t.cy = std::max<int>(t.cy, lineHeight);
      int needW, needH;
      if (list) {
        needW = m_bitmapSize.cx + (text.empty() ? 0 : t.cx + 4) + kPadX;
        needH = std::max<int>(m_bitmapSize.cy, t.cy) + kPadY;
      } else {
        // With the default 16x15 image and a text of 30x13, the width is 30 + 7 = 37 and the
        // height 15 + 14 + 6 = 35. Without text it is 23x21, and the default button size of 24x22
        // prevails.
        needW = std::max<int>(m_bitmapSize.cx, t.cx) + kPadX;
        needH = m_bitmapSize.cy + (text.empty() ? 0 : t.cy + 1) + kPadY;
      }
      need[i] = needW;
      height = std::max(height, needH);
      // List buttons and auto-sized buttons keep their own widths, so they don't widen the common
      // one.
      if (!list && !(m_buttons[i].b.fsStyle & BTNS_AUTOSIZE)) common = std::max(common, needW);
    }
    auto clampWidth = [&](int width) {
      if (m_minWidth > 0) width = std::max(width, m_minWidth);
      // Applied after the minimum, so the maximum wins when the two conflict.
      if (m_maxWidth > 0) width = std::min(width, m_maxWidth);
      return width;
    };
    m_commonWidth = clampWidth(common);
    m_rowHeight = height;
    CRect client;
    w->GetClientRect(&client);
    bool wrapable = (w->GetStyle() & TBSTYLE_WRAPABLE) != 0;
    // x and y are the corner where the next button goes. wrapNext carries a TBSTATE_WRAP over to
    // the following visible button.
    int x = 0, y = 0;
    int rowHeight = height;
    bool wrapNext = false;
    for (size_t i = 0; i < n; ++i) {
      const Button& b = m_buttons[i];
      if (b.b.fsState & TBSTATE_HIDDEN) continue;
      int width;
      if (IsSeparator(static_cast<int>(i))) {
        width = b.b.iBitmap > 0 ? b.b.iBitmap : kSeparatorWidth;
        // In a column with 24x22 buttons, a separator after the first button becomes the strip
        // from y 22 to 30, and the next button starts at x 0, y 30.
        if ((x == 0 || wrapNext) && (b.b.fsState & TBSTATE_WRAP)) {
          // A separator on a row of its own (a bar laid out as a column) is a horizontal gap as
          // high as the separator is wide, across the buttons' width.
          if (x > 0) y += rowHeight;
          m_rects[i] = CRect(0, y, m_commonWidth, y + width);
          x = 0;
          y += width;
          rowHeight = 0;
          wrapNext = false;
          continue;
        }
      } else if (b.cx > 0) {
        width = b.cx;
      } else {
        bool own = list || (b.b.fsStyle & BTNS_AUTOSIZE);
        // Buttons with their own width are limited one by one; the others share m_commonWidth,
        // which is limited already.
        width = own ? clampWidth(std::max<int>(need[i], list ? m_buttonSize.cx : 0)) : m_commonWidth;
        if (HasArrowPart(static_cast<int>(i))) width += kArrowWidth;
      }
      // Requiring x > 0 keeps a button wider than the bar on the row it starts, instead of leaving
      // an empty row above it.
      if (x > 0 && (wrapNext || (wrapable && x + width > client.Width()))) {
        x = 0;
        y += rowHeight;
      }
      rowHeight = height;
      m_rects[i] = CRect(x, y, x + width, y + height);
      x += width;
      wrapNext = (b.b.fsState & TBSTATE_WRAP) != 0;
    }
  }

  // The layout stays until the buttons change (Changed) or the bar's style, width or font does.
  void EnsureLayout(CWnd* w) {
    // Cheap when nothing changed, so code that reads m_rects calls it first. The size comparison
    // also guards against rectangles that don't match the button list.
    CRect client;
    w->GetClientRect(&client);
    LayoutKey key{w->GetStyle(), client.Width(), reinterpret_cast<HFONT>(w->SendMessage(WM_GETFONT))};
    if (m_laidOut && key == m_layoutKey && m_rects.size() == m_buttons.size()) return;
    Layout(w);
  }

  // Called after any change that can alter the layout. The order counts, as SyncTips copies the
  // rectangles that Layout has just produced.
  void Changed(CWnd* w) {
    Layout(w);  // always: the buttons or their looks changed
    SyncTips(w);
    w->Invalidate();
  }

  // A result of zero or more is a button. Callers that act on a button must test for a negative
  // value, which means a separator or nothing.
  int HitTest(CWnd* w, POINT p) {
    EnsureLayout(w);
    for (size_t i = 0; i < m_buttons.size(); ++i) {
      if (IsHidden(static_cast<int>(i)) || !m_rects[i].PtInRect(p)) continue;
      if (!IsSeparator(static_cast<int>(i))) return static_cast<int>(i);
      return i == 0 ? -1 : -static_cast<int>(i);  // a separator: its index, negated
    }
    return -1;
  }

  // The bar takes the parent's width and the height of its rows, unless CCS_NORESIZE keeps its
  // size; CCS_NOPARENTALIGN keeps its place.
  void AutoSize(CWnd* w) {
    DWORD style = w->GetStyle();
    if (style & CCS_NORESIZE) return;
    CWnd* parent = w->GetParent();
    if (!parent) return;
    EnsureLayout(w);
    // The lowest rectangle gives the height of all rows. Without visible buttons the bar keeps the
    // height of one row.
    int bottom = 0;
    for (const CRect& rc : m_rects) bottom = std::max<int>(bottom, rc.bottom);
    if (bottom == 0) bottom = m_rowHeight;
    CRect window, client, parentClient;
    w->GetWindowRect(&window);
    w->GetClientRect(&client);
    parent->GetClientRect(&parentClient);
    // The window needs its frame on top of the rows: rows of 44, a window of 30 and a client area
    // of 26 give 48.
    int height = bottom + window.Height() - client.Height();
    if (style & CCS_NOPARENTALIGN) {
      // The window rectangle is in screen coordinates, while MoveWindow expects a child's position
      // in its parent's client area.
      parent->ScreenToClient(&window);
      w->MoveWindow(window.left, window.top, parentClient.Width() - window.left, height);
    } else if ((style & CCS_BOTTOM) == CCS_BOTTOM) {
      w->MoveWindow(0, parentClient.bottom - height, parentClient.Width(), height);
    } else {
      w->MoveWindow(0, 0, parentClient.Width(), height);
    }
  }

  // ---- mouse --------------------------------------------------------------------------------

  void SetHot(CWnd* w, int index) {
    // An index that fits no button counts as none, so callers may pass the result of a hit test
    // directly.
    if (!Valid(index)) index = -1;
    if (index == m_hot) return;
    m_hot = index;
    w->Invalidate();
  }

  void OnMouseMove(CWnd* w, CPoint p) {
    if (m_tracking >= 0) {
      EnsureLayout(w);
      // Dragging off the held button releases it visually and dragging back presses it again.
      // OnButtonUp relies on this bit to decide whether there was a click.
      SetPressed(w, m_tracking, m_rects[static_cast<size_t>(m_tracking)].PtInRect(p) != FALSE);
      return;
    }
    // Only a flat bar shows a hot button, so others skip the hit test and the leave request.
    if (!(w->GetStyle() & TBSTYLE_FLAT)) return;
    int index = HitTest(w, p);
    if (index >= 0 && !IsEnabled(index)) index = -1;
    SetHot(w, index);
    // One request covers the whole stay of the pointer; WM_MOUSELEAVE clears the flag, so the next
    // move over the bar asks again.
    if (!m_leaveArmed) {
      TRACKMOUSEEVENT tme;
      tme.dwFlags = TME_LEAVE;
      tme.hwndTrack = w->m_hWnd;
      m_leaveArmed = TrackMouseEvent(&tme) != FALSE;
    }
  }

  void OnButtonDown(CWnd* w, CPoint p) {
    int index = HitTest(w, p);
    // Separators, gaps and disabled buttons ignore the press.
    if (index < 0 || !IsEnabled(index)) return;
    const TBBUTTON& b = m_buttons[static_cast<size_t>(index)].b;
    if (b.fsStyle & BTNS_DROPDOWN) {
      const CRect& rc = m_rects[static_cast<size_t>(index)];
      // With a separate arrow part and a right edge at 60, x from 47 on opens the menu and
      // anything to the left is a normal press. Without an arrow part the whole button opens it.
      bool onArrow = !HasArrowPart(index) || p.x >= rc.right - kArrowWidth;
      if (onArrow) {
        DropDown(w, index);
        return;
      }
    }
    StartTracking(w, index);
  }

  // Begins a press that ends in OnButtonUp or WM_CAPTURECHANGED. The capture brings the release to
  // the bar even when the pointer has left it.
  void StartTracking(CWnd* w, int index) {
    m_tracking = index;
    w->SetCapture();
    SetPressed(w, index, true);
  }

  // TBN_DROPDOWN: the handler may run a modal popup, change the buttons or destroy the bar; the
  // button is looked up again by its command when the notification returns.
  void DropDown(CWnd* w, int index) {
    // The handle and a copy of the button are taken now, because after the notification neither
    // the index nor a reference into m_buttons can be relied on.
    HWND h = w->m_hWnd;
    Button b = m_buttons[static_cast<size_t>(index)];
    SetPressed(w, index, true);
    // Paints the pressed look at once, before a handler that may stay inside a popup menu for
    // long.
    w->UpdateWindow();
    NMTOOLBAR nm;
    nm.iItem = b.b.idCommand;
    nm.tbButton = b.b;
    nm.rcButton = m_rects[static_cast<size_t>(index)];
    std::string text = Text(index);
    nm.pszText = text.data();
    nm.cchText = static_cast<int>(text.size());
    LRESULT answer = NotifyParent(w, TBN_DROPDOWN, &nm.hdr);
    // The handle must still exist and still belong to this same object; otherwise no member may be
    // touched any more.
    if (!IsWindow(h) || CWnd::FromHandle(h) != w) return;
    int now = IndexOf(b.b.idCommand);
    if (!Valid(now)) return;
    if (answer == TBDDRET_TREATPRESSED && IsEnabled(now)) {
      // The arrow acts as the button: the release inside clicks it.
      StartTracking(w, now);
      return;
    }
    SetPressed(w, now, false);
  }

  void OnButtonUp(CWnd* w, CPoint p) {
    if (m_tracking < 0) return;
    int index = m_tracking;
    // Cleared before the capture is released, so that WM_CAPTURECHANGED finds no press left to
    // cancel.
    m_tracking = -1;
    HWND h = w->m_hWnd;
    EnsureLayout(w);
    // Worked out before SetPressed clears the bit it depends on. The pointer must also be over the
    // button at the release itself.
    bool click = (m_buttons[static_cast<size_t>(index)].b.fsState & TBSTATE_PRESSED) &&
                 m_rects[static_cast<size_t>(index)].PtInRect(p);
    SetPressed(w, index, false);
    if (GetCapture() == h) ReleaseCapture();
    // Releasing the capture sends messages whose handlers may destroy the bar or change its
    // buttons, so everything is checked again before the click.
    if (!IsWindow(h) || !Valid(index) || !click || !IsEnabled(index)) return;
    Click(w, index);
  }

  // A group button is set and can't be clicked off, while a plain check button toggles. The state
  // changes before the parent is told, so its handler reads the new value.
  void Click(CWnd* w, int index) {
    BYTE& state = m_buttons[static_cast<size_t>(index)].b.fsState;
    if (IsCheckGroup(index)) {
      UncheckGroup(w, index);
      state = static_cast<BYTE>(state | TBSTATE_CHECKED);
    } else if (m_buttons[static_cast<size_t>(index)].b.fsStyle & BTNS_CHECK) {
      state = static_cast<BYTE>(state ^ TBSTATE_CHECKED);
    }
    w->Invalidate();
    int id = m_buttons[static_cast<size_t>(index)].b.idCommand;
    // This comes last on purpose: the command handler may destroy the bar, and nothing of it is
    // used afterwards.
    if (CWnd* parent = w->GetParent())
      parent->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(w->m_hWnd));
  }

  // ---- tool tips ----------------------------------------------------------------------------

  void EnsureTip(CWnd* w) {
    // Does nothing when a tip control is already in use, be it the bar's own or one passed in, or
    // when the style asks for none.
    if (m_tip || !(w->GetStyle() & TBSTYLE_TOOLTIPS)) return;
    m_ownTip = std::make_unique<CToolTipCtrl>();
    if (!m_ownTip->Create(w)) {
      m_ownTip.reset();
      return;
    }
    m_tip = m_ownTip->m_hWnd;
  }

  // What was registered with the tip control for one button. SyncTips compares a whole list of
  // these to find out whether anything changed.
  struct Tool {
    UINT id;
    CRect rect;
    std::string text;
    bool operator==(const Tool& o) const { return id == o.id && rect == o.rect && text == o.text; }
  };

  // One tool per visible button with a command whose string resource has a tip; the tools are
  // replaced only when they change, so a tip showing stays up while states change.
  void SyncTips(CWnd* w) {
    if (m_ownTip && !(w->GetStyle() & TBSTYLE_TOOLTIPS)) {
      // The style no longer asks for tips: the bar's own tip control goes.
      m_ownTip.reset();
      m_tip = nullptr;
      m_tipTools.clear();
    }
    EnsureTip(w);
    if (!m_tip || !IsWindow(m_tip)) return;
    std::vector<Tool> wanted;
    for (size_t i = 0; i < m_buttons.size(); ++i) {
      const TBBUTTON& b = m_buttons[i].b;
      // Separators, hidden buttons and buttons with command 0 get no tool.
      if (IsSeparator(static_cast<int>(i)) || IsHidden(static_cast<int>(i)) || b.idCommand == 0) continue;
      std::string text = TipText(static_cast<UINT>(b.idCommand));
      if (!text.empty()) wanted.push_back(Tool{static_cast<UINT>(b.idCommand), m_rects[i], text});
    }
    if (wanted == m_tipTools) return;
    // The old tools are removed by window and command id, the same pair under which they were
    // added, before the new ones go in.
    for (const Tool& t : m_tipTools) {
      TOOLINFO ti;
      ti.hwnd = w->m_hWnd;
      ti.uId = t.id;
      ::SendMessage(m_tip, TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&ti));
    }
    for (const Tool& t : wanted) {
      TOOLINFO ti;
      ti.hwnd = w->m_hWnd;
      ti.uId = t.id;
      ti.rect = t.rect;
      ti.lpszText = t.text.c_str();
      ::SendMessage(m_tip, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti));
    }
    m_tipTools = wanted;
  }

  void Relay(CWnd* w, UINT m, WPARAM wp, LPARAM lp) {
    // The mouse messages go to the bar and not to the tip control, so they are forwarded for it to
    // time its tips. The handle is tested because a control passed in can be destroyed by its
    // owner.
    if (!m_tip || !IsWindow(m_tip)) return;
    MSG msg;
    msg.hwnd = w->m_hWnd;
    msg.message = m;
    msg.wParam = wp;
    msg.lParam = lp;
    ::SendMessage(m_tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
  }

  // ---- painting -----------------------------------------------------------------------------

  // A transparent bar lets its parent erase the area under it; others fill with the button face.
  LRESULT Erase(CWnd* w, CDC* dc) {
    if (!dc) return FALSE;
    CRect client;
    w->GetClientRect(&client);
    CWnd* parent = w->GetParent();
    if ((w->GetStyle() & TBSTYLE_TRANSPARENT) && parent) {
      CPoint origin(0, 0);
      w->MapWindowPoints(parent, &origin, 1);
      int saved = dc->SaveDC();
      // For a bar at (10, 30) in its parent the origin becomes (-10, -30), so what the parent
      // draws at (10, 30) lands on the bar's corner. The brush origin moves along, which keeps
      // patterns in line with the parent's.
      dc->SetViewportOrg(-origin.x, -origin.y);
      dc->SetBrushOrg(-origin.x, -origin.y);
      parent->SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc->GetSafeHdc()));
      dc->RestoreDC(saved);
      return TRUE;
    }
    dc->FillSolidRect(&client, GetSysColor(COLOR_BTNFACE));
    return TRUE;
  }

  // Translates the button's state into the CDIS_* flags for custom draw handlers. Disabled is the
  // inverse of a bit, and hot comes from m_hot and not from the button.
  UINT ItemState(int index) const {
    BYTE s = m_buttons[static_cast<size_t>(index)].b.fsState;
    UINT state = 0;
    if (index == m_hot) state |= CDIS_HOT;
    if (s & TBSTATE_PRESSED) state |= CDIS_SELECTED;
    if (s & TBSTATE_CHECKED) state |= CDIS_CHECKED;
    if (!(s & TBSTATE_ENABLED)) state |= CDIS_DISABLED;
    if (s & TBSTATE_INDETERMINATE) state |= CDIS_INDETERMINATE;
    if (s & TBSTATE_MARKED) state |= CDIS_MARKED;
    return state;
  }

  // Sends one custom draw notification and returns the handler's CDRF_* answer. cd is passed by
  // reference, so colours the handler changes are there for the caller afterwards.
  DWORD Stage(CWnd* w, NMTBCUSTOMDRAW& cd, DWORD stage) {
    cd.nmcd.dwDrawStage = stage;
    return static_cast<DWORD>(NotifyParent(w, NM_CUSTOMDRAW, &cd.nmcd.hdr));
  }

  // Uses the same padding as Layout, and so does TextRect; a change to one must be made in the
  // others, or the content no longer fits the measured size.
  CPoint ImagePos(CWnd* w, const CRect& main) const {
    if (w->GetStyle() & TBSTYLE_LIST)
      return CPoint(main.left + kPadX / 2, main.top + (main.Height() - m_bitmapSize.cy) / 2);
    return CPoint(main.left + (main.Width() - m_bitmapSize.cx) / 2, main.top + kPadY / 2);
  }

  CRect TextRect(CWnd* w, const CRect& main) const {
    CRect t = main;
    if (w->GetStyle() & TBSTYLE_LIST) {
      t.left = main.left + kPadX / 2 + m_bitmapSize.cx + 2;
      t.right -= 2;
    } else {
      // With the defaults the text starts 3 + 15 + 1 = 19 pixels below the button's top, just
      // under the image.
      t.top = main.top + kPadY / 2 + m_bitmapSize.cy + 1;
      t.bottom -= 2;
      t.DeflateRect(2, 0);
    }
    return t;
  }

  // Draws back to front: checked background, edges, image, text, arrow. cd brings the colours and
  // text rectangle as the custom draw handler left them, and flags is its answer.
  void DrawButton(CWnd* w, CDC& dc, int index, const CRect& rc, const NMTBCUSTOMDRAW& cd, DWORD flags) {
    const Button& b = m_buttons[static_cast<size_t>(index)];
    bool flat = (w->GetStyle() & TBSTYLE_FLAT) != 0;
    bool enabled = (b.b.fsState & TBSTATE_ENABLED) != 0;
    bool pressed = (b.b.fsState & TBSTATE_PRESSED) != 0;
    bool checked = (b.b.fsState & TBSTATE_CHECKED) != 0;
    // ItemState reports hot from the index alone, but the hot look also needs an enabled button.
    bool hot = index == m_hot && enabled;
    CRect main = rc, arrow;
    if (HasArrowPart(index)) {
      arrow = CRect(rc.right - kArrowWidth, rc.top, rc.right, rc.bottom);
      main.right = arrow.left;
    }
    if (checked && !pressed) {
      CRect inner = main;
      inner.DeflateRect(1, 1);
      COLORREF face = cd.clrBtnFace, light = cd.clrBtnHighlight;
      // The background of a checked button lies halfway between face and highlight: channel values
      // of 200 and 255 give 227.
      dc.FillSolidRect(&inner, RGB((GetRValue(face) + GetRValue(light)) / 2, (GetGValue(face) + GetGValue(light)) / 2,
                                   (GetBValue(face) + GetBValue(light)) / 2));
    }
    if (!(flags & TBCDRF_NOEDGES)) {
      auto edge = [&](CRect r) {
        if (flat) {
          if (pressed || checked) dc.DrawEdge(&r, BDR_SUNKENOUTER, BF_RECT);
          else if (hot) dc.DrawEdge(&r, BDR_RAISEDINNER, BF_RECT);
        } else {
          dc.DrawEdge(&r, (pressed || checked) ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
        }
      };
      edge(main);
      if (!arrow.IsRectEmpty()) edge(arrow);
    }
    // Image, text and arrow move together by one pixel, so the content seems to sink with the
    // button.
    int offset = ((pressed || checked) && !(flags & TBCDRF_NOOFFSET)) ? 1 : 0;
    // The image: the hot list under the pointer, the disabled list (or the greyed image) when
    // disabled.
    CImageList* list = m_list;
    if (hot && m_hotList) list = m_hotList;
    bool greyed = false;
    if (!enabled) {
      if (m_disabledList) list = m_disabledList;
      else greyed = true;
    }
    CPoint at = ImagePos(w, main) + CPoint(offset, offset);
    // An image index outside the list draws no image; text and arrow still appear.
    if (list && b.b.iBitmap >= 0 && b.b.iBitmap < list->GetImageCount()) {
      if (!greyed) {
        list->Draw(&dc, b.b.iBitmap, at, ILD_TRANSPARENT);
      } else {
        // The extracted icon belongs to the caller, so it is destroyed after drawing; otherwise
        // each paint of a disabled button would leak one.
        HICON icon = list->ExtractIcon(b.b.iBitmap);
        dc.DrawState(at, m_bitmapSize, icon, DSS_DISABLED);
        DestroyIcon(icon);
      }
    }
    std::string text = ShownText(w, index);
    if (!text.empty()) {
      CRect t = cd.rcText;
      t.OffsetRect(offset, offset);
      UINT format = DT_SINGLELINE | DT_END_ELLIPSIS | ((w->GetStyle() & TBSTYLE_LIST) ? DT_LEFT | DT_VCENTER : DT_CENTER | DT_TOP);
      if (b.b.fsStyle & BTNS_NOPREFIX) format |= DT_NOPREFIX;
      dc.SetBkMode(TRANSPARENT);
      if (enabled) {
        dc.SetTextColor(cd.clrText);
        dc.DrawText(CString(text), &t, format);
      } else if (flags & TBCDRF_NOETCHEDEFFECT) {
        dc.SetTextColor(GetSysColor(COLOR_GRAYTEXT));
        dc.DrawText(CString(text), &t, format);
      } else {
        // The light copy goes one pixel right and down, then the shadow copy over it. In the
        // reverse order the highlight would cover the text.
        CRect lit = t;
        lit.OffsetRect(1, 1);
        dc.SetTextColor(GetSysColor(COLOR_3DHILIGHT));
        dc.DrawText(CString(text), &lit, format);
        dc.SetTextColor(GetSysColor(COLOR_3DSHADOW));
        dc.DrawText(CString(text), &t, format);
      }
    }
    if (b.b.fsStyle & BTNS_DROPDOWN) {
      // A small down arrow: in its own part, or at the right of a whole drop-down button.
      CRect a = arrow.IsRectEmpty() ? CRect(main.right - 10, main.top, main.right - 2, main.bottom) : arrow;
      int cx = a.left + a.Width() / 2 + offset, cy = a.top + a.Height() / 2 + offset;
      // Around a centre of (50, 11) the corners are (47, 10), (53, 10) and (50, 13), a triangle
      // pointing down.
      POINT tri[3] = {{cx - 3, cy - 1}, {cx + 3, cy - 1}, {cx, cy + 2}};
      COLORREF c = enabled ? cd.clrText : GetSysColor(COLOR_3DSHADOW);
      CPen pen(PS_SOLID, 1, c);
      CBrush brush(c);
      CPen* oldPen = dc.SelectObject(&pen);
      CBrush* oldBrush = dc.SelectObject(&brush);
      dc.Polygon(tri, 3);
      // The old pen and brush go back before the local ones are destroyed, as a GDI object must
      // not be deleted while selected.
      dc.SelectObject(oldPen);
      dc.SelectObject(oldBrush);
    }
  }

  void DrawSeparator(CWnd* w, CDC& dc, const CRect& rc) {
    // Separators are drawn on flat bars only; elsewhere they are just a gap.
    if (!(w->GetStyle() & TBSTYLE_FLAT) || rc.Width() < 2) return;
    if (rc.Width() > rc.Height()) {
      // A separator between the rows of a column: a horizontal line.
      int y = rc.top + rc.Height() / 2 - 1;
      dc.FillSolidRect(rc.left + 2, y, rc.Width() - 4, 1, GetSysColor(COLOR_3DSHADOW));
      dc.FillSolidRect(rc.left + 2, y + 1, rc.Width() - 4, 1, GetSysColor(COLOR_3DHILIGHT));
      return;
    }
    // The pair of lines sits in the middle: a separator 8 wide at left 24 gets its shadow at 27
    // and its highlight at 28.
    int x = rc.left + rc.Width() / 2 - 1;
    dc.FillSolidRect(x, rc.top + 2, 1, rc.Height() - 4, GetSysColor(COLOR_3DSHADOW));
    dc.FillSolidRect(x + 1, rc.top + 2, 1, rc.Height() - 4, GetSysColor(COLOR_3DHILIGHT));
  }

  // Painting with custom draw: the parent (or, reflected, the bar object) hears CDDS_PREPAINT,
  // then with CDRF_NOTIFYITEMDRAW a CDDS_ITEMPREPAINT per visible button (and CDDS_ITEMPOSTPAINT
  // when asked), then CDDS_POSTPAINT when asked. A handler may change the buttons or destroy the
  // bar while it is told; painting stops when the bar is gone.
  void Paint(CWnd* w) {
    CPaintDC dc(w);
    // Kept because w can't be asked for its handle once a handler has destroyed the bar.
    HWND h = w->m_hWnd;
    EnsureLayout(w);
    SelectWindowFont(w, dc);
    CRect client;
    w->GetClientRect(&client);
    NMTBCUSTOMDRAW cd;
    cd.nmcd.hdc = dc.GetSafeHdc();
    cd.nmcd.rc = client;
    cd.clrText = GetSysColor(COLOR_BTNTEXT);
    cd.clrMark = GetSysColor(COLOR_HIGHLIGHT);
    cd.clrTextHighlight = GetSysColor(COLOR_HIGHLIGHTTEXT);
    cd.clrBtnFace = GetSysColor(COLOR_BTNFACE);
    cd.clrBtnHighlight = GetSysColor(COLOR_BTNHIGHLIGHT);
    cd.clrHighlightHotTrack = GetSysColor(COLOR_HIGHLIGHT);
    cd.nStringBkMode = TRANSPARENT;
    cd.nHLStringBkMode = OPAQUE;
    DWORD pre = Stage(w, cd, CDDS_PREPAINT);
    if (!IsWindow(h)) return;
    if (pre & CDRF_SKIPDEFAULT) return;
    // The buttons as they are now; what a handler changes shows in the next paint.
    std::vector<CRect> rects = m_rects;
    size_t count = m_buttons.size();
    // Both limits are needed: count matches the rectangles saved above, and the current size
    // covers a handler that deletes buttons during the loop.
    for (size_t i = 0; i < count && i < m_buttons.size(); ++i) {
      int index = static_cast<int>(i);
      const CRect rc = rects[i];
      if (IsHidden(index) || rc.IsRectEmpty() || !dc.RectVisible(&rc)) continue;
      if (IsSeparator(index)) {
        DrawSeparator(w, dc, rc);
        continue;
      }
      // Each button starts from a copy of the bar-wide defaults, so colours a handler sets for one
      // button don't carry over to the next.
      NMTBCUSTOMDRAW item = cd;
      item.nmcd.rc = rc;
      item.nmcd.dwItemSpec = static_cast<uintptr_t>(m_buttons[i].b.idCommand);
      item.nmcd.uItemState = ItemState(index);
      item.nmcd.lItemlParam = static_cast<LPARAM>(m_buttons[i].b.dwData);
      CRect main = rc;
      if (HasArrowPart(index)) main.right -= kArrowWidth;
      item.rcText = TextRect(w, main);
      DWORD answer = (pre & CDRF_NOTIFYITEMDRAW) ? Stage(w, item, CDDS_ITEMPREPAINT) : CDRF_DODEFAULT;
      if (!IsWindow(h)) return;
      // The index is tested again because the handler that just ran may have shortened the list.
      if (!(answer & CDRF_SKIPDEFAULT) && i < m_buttons.size()) DrawButton(w, dc, index, rc, item, answer);
      if (answer & CDRF_NOTIFYPOSTPAINT) {
        item.nmcd.rc = rc;
        Stage(w, item, CDDS_ITEMPOSTPAINT);
        if (!IsWindow(h)) return;
      }
    }
    if (pre & CDRF_NOTIFYPOSTPAINT) {
      cd.nmcd.rc = client;
      Stage(w, cd, CDDS_POSTPAINT);
    }
  }

  // The inputs of Layout that can change without a message that calls Changed; EnsureLayout
  // compares them with the current values.
  struct LayoutKey {
    DWORD style = 0;
    int width = 0;
    HFONT font = nullptr;
    bool operator==(const LayoutKey& o) const { return style == o.style && width == o.width && font == o.font; }
  };

  std::vector<Button> m_buttons;
  // Texts shared by the buttons, addressed by iString. TB_ADDSTRING appends, so earlier indices
  // stay good.
  std::vector<std::string> m_strings;
  LayoutKey m_layoutKey;
  bool m_laidOut = false;
  std::vector<CRect> m_rects;
  // Smallest button size; Layout starts from it and grows to fit the content.
  CSize m_buttonSize{24, 22};
  CSize m_bitmapSize{16, 15};
  // Limits for button widths, where 0 means none.
  int m_minWidth = 0;
  int m_maxWidth = 0;
  // Results of the last layout, not settings: the shared button width and the row height.
  int m_commonWidth = 24;
  int m_rowHeight = 22;
  int m_textRows = 1;
  DWORD m_exStyle = 0;
  CImageList* m_list = nullptr;
  CImageList* m_hotList = nullptr;
  CImageList* m_disabledList = nullptr;
  // Index of the highlighted button, or -1 for none.
  int m_hot = -1;
  int m_tracking = -1;  // the button pressed with the mouse, while the button is held
  bool m_leaveArmed = false;
  // The tip control in use: either the one owned by m_ownTip or one supplied from outside, which
  // the bar must not destroy.
  HWND m_tip = nullptr;
  std::unique_ptr<CToolTipCtrl> m_ownTip;
  std::vector<Tool> m_tipTools;
};

}  // namespace

void EnsureToolBarClass() {
  // The class is registered once, however many bars are created.
  static bool done = false;
  if (done) return;
  done = true;
  EnsureStandardControlClasses();
  // CS_DBLCLKS makes a quick second press arrive as WM_LBUTTONDBLCLK. The procedure treats that as
  // a normal press, so fast repeated clicks all count.
  RegisterWindowClass("ToolbarWindow32", CS_DBLCLKS, &MakeClassProc<ToolBarProc>);
}

// ---- CToolBarCtrl -------------------------------------------------------------------------------

BOOL CToolBarCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  EnsureToolBarClass();
  return CWnd::Create("ToolbarWindow32", "", style, rect, parent, id);
}

CSize CToolBarCtrl::GetButtonSize() const {
  // The control packs both sizes into one value, width in the low word and height in the high
  // word.
  DWORD size = static_cast<DWORD>(Send(TB_GETBUTTONSIZE));
  return CSize(LOWORD(size), HIWORD(size));
}

void CToolBarCtrl::SetToolTips(CToolTipCtrl* tip) { Send(TB_SETTOOLTIPS, reinterpret_cast<WPARAM>(tip ? tip->m_hWnd : nullptr)); }

CToolTipCtrl* CToolBarCtrl::GetToolTips() const {
  // Asking has an effect: the bar creates its tip control here if its style wants one and none
  // exists yet.
  return static_cast<CToolTipCtrl*>(CWnd::FromHandle(reinterpret_cast<HWND>(Send(TB_GETTOOLTIPS))));
}

// ---- CToolBar -----------------------------------------------------------------------------------

namespace {

// The bar's lines along its CBRS_BORDER_* sides, two pixels each.
constexpr int kBorderLine = 2;

CRect BorderLines(DWORD barStyle) {
  // The CRect holds four line widths, not a rectangle: with top and bottom lines it is (0, 2, 0,
  // 2).
  return CRect((barStyle & CBRS_BORDER_LEFT) ? kBorderLine : 0, (barStyle & CBRS_BORDER_TOP) ? kBorderLine : 0,
               (barStyle & CBRS_BORDER_RIGHT) ? kBorderLine : 0, (barStyle & CBRS_BORDER_BOTTOM) ? kBorderLine : 0);
}

// The CCmdUI of one tool bar button: it acts through the bar's messages by command id.
class CToolCmdUI : public CCmdUI {
 public:
  void Enable(BOOL on) override {
    // Set before the early return, because a handler that confirms the current state has still
    // made its decision.
    m_bEnableChanged = TRUE;
    HWND bar = m_pOther->m_hWnd;
    bool enabled = ::SendMessage(bar, TB_ISBUTTONENABLED, m_nID) != 0;
    if (enabled == (on != FALSE)) return;
    // A button being disabled is released first, so it does not stay drawn as pressed.
    if (!on) ::SendMessage(bar, TB_PRESSBUTTON, m_nID, MAKELPARAM(FALSE, 0));
    ::SendMessage(bar, TB_ENABLEBUTTON, m_nID, MAKELPARAM(on ? TRUE : FALSE, 0));
  }
  void SetCheck(int check) override {
    HWND bar = m_pOther->m_hWnd;
    // check is 0 for off, 1 for checked and 2 for indeterminate. Going from 1 to 2 clears the
    // check first and then sets the other bit, so the two are not left on together.
    bool checked = ::SendMessage(bar, TB_ISBUTTONCHECKED, m_nID) != 0;
    bool indeterminate = ::SendMessage(bar, TB_ISBUTTONINDETERMINATE, m_nID) != 0;
    if (checked != (check == 1)) ::SendMessage(bar, TB_CHECKBUTTON, m_nID, MAKELPARAM(check == 1, 0));
    if (indeterminate != (check == 2)) ::SendMessage(bar, TB_INDETERMINATE, m_nID, MAKELPARAM(check == 2, 0));
  }
  void SetText(const char*) override {}  // buttons keep their texts
};

}  // namespace

CToolBar::CToolBar() : m_borders(6, 2, 6, 2) {}

CToolBar::~CToolBar() {
  // Destroyed while the bar is whole, so the window never outlives the image list it shows.
  if (m_hWnd && FromHandle(m_hWnd) == this) DestroyWindow();
}

BOOL CToolBar::Create(CWnd* parent, DWORD style, UINT id) {
  return CreateEx(parent, 0, style, CRect(m_borders), id);
}

BOOL CToolBar::CreateEx(CWnd* parent, DWORD ctrlStyle, DWORD style, CRect borders, UINT id) {
  EnsureToolBarClass();
  // The CBRS_* bits are kept here, as the window style built below leaves them out.
  m_dwStyle = style & CBRS_ALL;
  m_borders = borders;
  // The CBRS_* bits share the low word (and CBRS_GRIPPER a high bit) with window and control
  // styles: the window gets only its WS_* bits and the tool bar's own style.
  DWORD windowStyle = (style & ~CBRS_ALL & 0xFFFF0000u) | (ctrlStyle & 0xFFFF) | CCS_NORESIZE | CCS_NOPARENTALIGN |
                      CCS_NODIVIDER;
  if (m_dwStyle & CBRS_TOOLTIPS) windowStyle |= TBSTYLE_TOOLTIPS;
  CRect rect(0, 0, 0, 0);
  if (parent) {
    CRect client;
    parent->GetClientRect(&client);
    rect = CRect(0, 0, client.Width(), m_sizeButton.cy);
  }
  if (!CWnd::Create("ToolbarWindow32", "", windowStyle, rect, parent, id)) return FALSE;
  // Sizes kept in the members can reach the control only now that the window exists.
  SetSizes(m_sizeButton, m_sizeImage);
  // Called for its effect as well as its result: for a vertical bar it also sets the wraps that
  // stack the buttons.
  CSize size = CalcFixedLayout(TRUE, (m_dwStyle & CBRS_ORIENT_VERT) ? FALSE : TRUE);
  if (parent && !(m_dwStyle & CBRS_ORIENT_VERT)) MoveWindow(0, 0, rect.Width(), size.cy);
  return TRUE;
}

void CToolBar::SetBarStyle(DWORD style) {
  // Read before the base class stores the new style, since the work below depends on which bits
  // differ.
  DWORD old = m_dwStyle;
  CControlBar::SetBarStyle(style);
  if (!m_hWnd) return;
  DWORD changed = old ^ m_dwStyle;
  if (changed & CBRS_TOOLTIPS) {
    // TB_SETSTYLE replaces the whole low word, so the current bits are fetched and just the tip
    // bit is altered.
    DWORD ctrl = GetStyle() & 0xFFFF;
    ctrl = (m_dwStyle & CBRS_TOOLTIPS) ? (ctrl | TBSTYLE_TOOLTIPS) : (ctrl & ~TBSTYLE_TOOLTIPS);
    SendMessage(TB_SETSTYLE, 0, static_cast<LPARAM>(ctrl));
  }
  // The border lines take up room in the frame, so the frame is recalculated through OnNcCalcSize.
  if (changed & CBRS_BORDER_ANY)
    SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void CToolBar::SetBorders(int left, int top, int right, int bottom) {
  // Before the window exists the values are simply stored; afterwards SWP_FRAMECHANGED makes them
  // take effect.
  m_borders = CRect(left, top, right, bottom);
  if (m_hWnd)
    SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void CToolBar::OnNcCalcSize(BOOL calcValidRects, NCCALCSIZE_PARAMS* params) {
  CControlBar::OnNcCalcSize(calcValidRects, params);
  if (!params) return;
  CRect lines = BorderLines(m_dwStyle);
  CRect& r = *reinterpret_cast<CRect*>(&params->rgrc[0]);
  // Adds room for the borders and lines inside what the base class left. With the default borders
  // and a top line, the top loses 2 + 2 pixels.
  r.DeflateRect(m_borders.left + lines.left, m_borders.top + lines.top, m_borders.right + lines.right,
                m_borders.bottom + lines.bottom);
  // A window smaller than its borders gets an empty client area instead of an inverted one.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
}

void CToolBar::OnNcPaint() {
  CWindowDC dc(this);
  CRect window, client;
  GetWindowRect(&window);
  GetClientRect(&client);
  // The client rectangle goes to screen coordinates and then relative to the window's corner,
  // because a CWindowDC has its origin there.
  ClientToScreen(&client);
  client.OffsetRect(-window.left, -window.top);
  window.OffsetRect(-window.left, -window.top);
  COLORREF face = GetSysColor(COLOR_BTNFACE);
  // Four strips fill the frame around the client area and leave the buttons untouched. The lines
  // come after them, or the fill would cover them.
  dc.FillSolidRect(0, 0, window.Width(), client.top, face);
  dc.FillSolidRect(0, client.bottom, window.Width(), window.Height() - client.bottom, face);
  dc.FillSolidRect(0, client.top, client.left, client.Height(), face);
  dc.FillSolidRect(client.right, client.top, window.Width() - client.right, client.Height(), face);
  // Etched lines along the bordered sides.
  COLORREF shadow = GetSysColor(COLOR_3DSHADOW), light = GetSysColor(COLOR_3DHILIGHT);
  int w = window.Width(), h = window.Height();
  if (m_dwStyle & CBRS_BORDER_TOP) {
    dc.FillSolidRect(0, 0, w, 1, shadow);
    dc.FillSolidRect(0, 1, w, 1, light);
  }
  if (m_dwStyle & CBRS_BORDER_BOTTOM) {
    dc.FillSolidRect(0, h - 2, w, 1, shadow);
    dc.FillSolidRect(0, h - 1, w, 1, light);
  }
  if (m_dwStyle & CBRS_BORDER_LEFT) {
    dc.FillSolidRect(0, 0, 1, h, shadow);
    dc.FillSolidRect(1, 0, 1, h, light);
  }
  if (m_dwStyle & CBRS_BORDER_RIGHT) {
    dc.FillSolidRect(w - 2, 0, 1, h, shadow);
    dc.FillSolidRect(w - 1, 0, 1, h, light);
  }
}

CToolBarCtrl& CToolBar::GetToolBarCtrl() const {
  // The handle is refreshed on each call, so the shared wrapper follows a window that was created
  // or destroyed since the last one.
  m_ctrl.m_hWnd = m_hWnd;
  return m_ctrl;
}

void CToolBar::SetSizes(SIZE button, SIZE image) {
  // Stored even without a window; CreateEx sends them once there is one.
  m_sizeButton = button;
  m_sizeImage = image;
  if (!m_hWnd) return;
  SendMessage(TB_SETBITMAPSIZE, 0, MAKELPARAM(image.cx, image.cy));
  SendMessage(TB_SETBUTTONSIZE, 0, MAKELPARAM(button.cx, button.cy));
  Invalidate();
}

void CToolBar::SetHeight(int cy) {
  CRect lines = BorderLines(m_dwStyle);
  int inner = GetToolBarCtrl().GetButtonSize().cy;
  // What the buttons and lines don't use is split between top and bottom, the odd pixel going
  // below: 29 with buttons of 22 and no lines leaves 7, split as 3 and 4. A height that is too
  // small gives borders of 0.
  int extra = std::max(0, cy - inner - lines.top - lines.bottom);
  SetBorders(m_borders.left, extra / 2, m_borders.right, extra - extra / 2);
}

BOOL CToolBar::LoadToolBar(UINT resourceId) {
  const ToolBarResource* res = FindToolBarResource(resourceId);
  if (!res || res->width <= 0 || res->height <= 0) return FALSE;
  std::vector<UINT> commands = res->commands;  // the table may be registered again meanwhile
  // A 16x15 image gives a 23x22 button. The sizes come first, because LoadBitmap creates the image
  // list with m_sizeImage.
  SetSizes(CSize(res->width + 7, res->height + 7), CSize(res->width, res->height));
  if (!SetButtons(commands.data(), static_cast<int>(commands.size()))) return FALSE;
  return LoadBitmap(resourceId);
}

BOOL CToolBar::LoadBitmap(UINT resourceId) {
  CBitmap bitmap;
  if (!bitmap.LoadBitmap(resourceId)) return FALSE;
  // The list is rebuilt, not extended, so image 0 is again the first picture of the new bitmap.
  m_images.DeleteImageList();
  if (!m_images.Create(m_sizeImage.cx, m_sizeImage.cy, ILC_COLOR24 | ILC_MASK, 0, 4)) return FALSE;
  // Pixels of this grey become transparent through the mask.
  if (m_images.Add(&bitmap, RGB(192, 192, 192)) < 0) return FALSE;
  // Sent although the address of m_images stays the same, because the control lays out and
  // repaints on this message.
  SendMessage(TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&m_images));
  return TRUE;
}

BOOL CToolBar::SetButtons(const UINT* ids, int count) {
  if (count < 0 || !m_hWnd) return FALSE;
  while (SendMessage(TB_BUTTONCOUNT) > 0) SendMessage(TB_DELETEBUTTON, 0);
  std::vector<TBBUTTON> buttons(static_cast<size_t>(count));
  int image = 0;
  for (int i = 0; i < count; ++i) {
    TBBUTTON& b = buttons[static_cast<size_t>(i)];
    b.fsState = TBSTATE_ENABLED;
    // Without ids the call makes count separators, which SetButtonInfo can turn into real buttons
    // later.
    UINT id = ids ? ids[i] : ID_SEPARATOR;
    if (id == ID_SEPARATOR) {
      b.fsStyle = BTNS_SEP;
    } else {
      b.fsStyle = BTNS_BUTTON;
      b.idCommand = static_cast<int>(id);
      // Separators use up no image: for a command, a separator and a command, the images are 0 and
      // 1.
      b.iBitmap = image++;
    }
  }
  // A count of 0 just empties the bar and succeeds; there is nothing to add.
  if (count > 0 && !SendMessage(TB_ADDBUTTONS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(buttons.data())))
    return FALSE;
  return TRUE;
}

int CToolBar::GetCount() const { return static_cast<int>(::SendMessage(m_hWnd, TB_BUTTONCOUNT)); }

int CToolBar::CommandToIndex(UINT id) const { return static_cast<int>(::SendMessage(m_hWnd, TB_COMMANDTOINDEX, id)); }

UINT CToolBar::GetItemID(int index) const {
  TBBUTTON b;
  // A bad index gives 0, while a separator is reported as ID_SEPARATOR whatever command it holds.
  if (!::SendMessage(m_hWnd, TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&b))) return 0;
  return (b.fsStyle & BTNS_SEP) ? ID_SEPARATOR : static_cast<UINT>(b.idCommand);
}

void CToolBar::GetItemRect(int index, RECT* rect) const {
  if (!rect) return;
  // The message fails for a bad index and also for a hidden button; both give an empty rectangle.
  if (!::SendMessage(m_hWnd, TB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect)))
    *rect = CRect(0, 0, 0, 0);
}

UINT CToolBar::GetButtonStyle(int index) const {
  TBBUTTON b;
  if (!::SendMessage(m_hWnd, TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&b))) return 0;
  // Style in the low word, state in the high word. The enabled bit is inverted, so an ordinary
  // enabled button has a state part of 0 and a disabled one has that bit set.
  return static_cast<UINT>(b.fsStyle) | (static_cast<UINT>(b.fsState ^ TBSTATE_ENABLED) << 16);
}

void CToolBar::SetButtonStyle(int index, UINT style) {
  TBBUTTON b;
  // Reading the button first rejects a bad index and also supplies the wrap bit that has to be
  // kept.
  if (!::SendMessage(m_hWnd, TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&b))) return;
  TBBUTTONINFO info;
  info.dwMask = TBIF_BYINDEX | TBIF_STYLE | TBIF_STATE;
  info.fsStyle = static_cast<BYTE>(style & 0xFF);
  // The wrap bit belongs to the layout, not to the caller's style.
  info.fsState = static_cast<BYTE>((((style >> 16) & 0xFF) ^ TBSTATE_ENABLED) & ~TBSTATE_WRAP) |
                 static_cast<BYTE>(b.fsState & TBSTATE_WRAP);
  // Setting the info always causes a layout and a repaint, so an unchanged button is left alone.
  if (info.fsStyle == b.fsStyle && info.fsState == b.fsState) return;
  SendMessage(TB_SETBUTTONINFO, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&info));
}

void CToolBar::GetButtonInfo(int index, UINT& id, UINT& style, int& image) const {
  TBBUTTON b;
  if (!::SendMessage(m_hWnd, TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&b))) {
    // The references are set on failure too, so callers never read stale values.
    id = 0;
    style = 0;
    image = 0;
    return;
  }
  id = static_cast<UINT>(b.idCommand);
  style = GetButtonStyle(index);
  image = b.iBitmap;
}

void CToolBar::SetButtonInfo(int index, UINT id, UINT style, int image) {
  TBBUTTON b;
  if (!::SendMessage(m_hWnd, TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&b))) return;
  TBBUTTONINFO info;
  info.dwMask = TBIF_BYINDEX | TBIF_COMMAND | TBIF_IMAGE | TBIF_STYLE | TBIF_STATE;
  info.idCommand = static_cast<int>(id);
  info.iImage = image;
  info.fsStyle = static_cast<BYTE>(style & 0xFF);
  // Reverses GetButtonStyle: the enabled bit is inverted back. The wrap bit comes from the button
  // as it is, so a column stays a column when a caller replaces the button.
  info.fsState = static_cast<BYTE>((((style >> 16) & 0xFF) ^ TBSTATE_ENABLED) & ~TBSTATE_WRAP) |
                 static_cast<BYTE>(b.fsState & TBSTATE_WRAP);
  SendMessage(TB_SETBUTTONINFO, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&info));
}

CString CToolBar::GetButtonText(int index) const {
  char buffer[1024] = "";
  TBBUTTONINFO info;
  info.dwMask = TBIF_BYINDEX | TBIF_TEXT;
  info.pszText = buffer;
  info.cchText = static_cast<int>(sizeof buffer);
  // The control answers with the index, and 0 is a valid one, so failure shows as a negative value
  // and not as zero.
  if (::SendMessage(m_hWnd, TB_GETBUTTONINFO, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&info)) < 0)
    return CString();
  return CString(buffer);
}

BOOL CToolBar::SetButtonText(int index, const char* text) {
  TBBUTTONINFO info;
  info.dwMask = TBIF_BYINDEX | TBIF_TEXT;
  // The cast is sound because the control copies the text and does not write to it. Null becomes
  // an empty text.
  info.pszText = const_cast<char*>(text ? text : "");
  return static_cast<BOOL>(SendMessage(TB_SETBUTTONINFO, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&info)));
}

void CToolBar::LayOutAsColumn(bool column) {
  // Every button but the last ends its row in a column (checked on each layout, as buttons may
  // have come since); back in a row the wraps set here go.
  if (!m_hWnd || (!column && !m_bColumn)) return;
  m_bColumn = column;
  int count = GetCount();
  for (int i = 0; i < count; ++i) {
    TBBUTTON b;
    if (!::SendMessage(m_hWnd, TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&b))) continue;
    BYTE state = b.fsState;
    // Of four buttons, 0 to 2 get the wrap bit and the last does not. Bits other than wrap stay as
    // they were.
    state = (column && i + 1 < count) ? (state | TBSTATE_WRAP) : (state & ~TBSTATE_WRAP);
    // Each change sent costs a full layout, so buttons that are already right are skipped.
    if (state == b.fsState) continue;
    // By index: separators all share command 0.
    TBBUTTONINFO info;
    info.cbSize = sizeof(info);
    info.dwMask = TBIF_BYINDEX | TBIF_STATE;
    info.fsState = state;
    SendMessage(TB_SETBUTTONINFO, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&info));
  }
}

// Not a pure query: it may switch the buttons between row and column, and the size returned is
// that of the new arrangement.
CSize CToolBar::CalcFixedLayout(BOOL stretch, BOOL horizontal) {
  // Docked on the left or right the buttons stand in one column.
  LayOutAsColumn(!horizontal);
  CRect lines = BorderLines(m_dwStyle);
  int ncx = m_borders.left + m_borders.right + lines.left + lines.right;
  int ncy = m_borders.top + m_borders.bottom + lines.top + lines.bottom;
  // Without a window there is no control to ask, so the stored button size stands in.
  CSize button = m_hWnd ? GetToolBarCtrl().GetButtonSize() : m_sizeButton;
  // The extent of the buttons as laid out now.
  CSize content(0, 0);
  int count = m_hWnd ? GetCount() : 0;
  for (int i = 0; i < count; ++i) {
    CRect r;
    if (!::SendMessage(m_hWnd, TB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r))) continue;
    // The layout starts at 0, 0, so the largest right and bottom edges are the extent. Hidden
    // buttons fail the query and don't count.
    content.cx = std::max<int>(content.cx, r.right);
    content.cy = std::max<int>(content.cy, r.bottom);
  }
  content.cy = std::max<int>(content.cy, button.cy);
  // Buttons covering 100x22 with the default borders and no lines give 112x26. With stretch, the
  // length along the bar is the fixed 32767 instead.
  if (horizontal) return CSize(stretch ? 32767 : content.cx + ncx, content.cy + ncy);
  return CSize(std::max<int>(content.cx, button.cx) + ncx, stretch ? 32767 : content.cy + ncy);
}

void CToolBar::OnUpdateCmdUI(CWnd* target, BOOL disableIfNoHandler) {
  CToolCmdUI state;
  state.m_pOther = this;
  int count = GetCount();
  state.m_nIndexMax = static_cast<UINT>(count);
  // The count is asked for again on each round, as an update handler may remove buttons.
  for (int i = 0; i < count && i < GetCount(); ++i) {
    TBBUTTON b;
    if (!::SendMessage(m_hWnd, TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&b))) continue;
    if (b.fsStyle & BTNS_SEP) continue;
    state.m_nIndex = static_cast<UINT>(i);
    state.m_nID = static_cast<UINT>(b.idCommand);
    state.DoUpdate(target, disableIfNoHandler);
    // A handler may also destroy the bar, in which case the loop must stop before it uses the
    // window again.
    if (!m_hWnd || FromHandle(m_hWnd) != this) return;
  }
}
