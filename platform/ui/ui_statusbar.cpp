/*
 * Implements a status bar in two layers: a window procedure that stores and paints parts, and a
 * wrapper that manages panes on top of it. The wrapper keeps each pane's id, style and width,
 * works out right edges from them and sends these to the control, which holds the text that is
 * shown. UpdateParts must run before texts are set, since the control refuses text for a part it
 * does not have. Command updates reach the panes through a CCmdUI object that changes a pane only
 * when its state differs. A resize runs UpdateParts again, so that stretching panes follow the new
 * width.
 */
#include "ui_statusbar.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "ui_control_util.h"
#include "ui_dc.h"
#include "ui_resources.h"

namespace {

constexpr int kMaxParts = 256;  // the part index travels in the low byte of wParam
constexpr int kBorder = 2;      // space around and between parts

class StatusBarProc : public CWindowClassProc {
 public:
  bool Proc(CWnd* w, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) override {
    switch (m) {
      case SB_SETPARTS: {
        int count = static_cast<int>(wp);
        auto* edges = reinterpret_cast<const int*>(lp);
        // A refused call leaves the existing parts as they are.
        if (count <= 0 || count > kMaxParts || !edges) { *r = FALSE; return true; }
        // Parts that remain keep their text and flags, since only the right edge is overwritten
        // below; added ones start empty, and those past the new count are dropped.
        m_parts.resize(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) m_parts[static_cast<size_t>(i)].right = edges[i];
        w->Invalidate();
        *r = TRUE;
        return true;
      }
      case SB_GETPARTS: {
        auto* edges = reinterpret_cast<int*>(lp);
        int count = static_cast<int>(m_parts.size());
        if (edges) {
          // At most wParam edges are written, but the full count is returned, so a caller can pass
          // a null array first to learn how many there are.
          int n = std::min(count, static_cast<int>(wp));
          for (int i = 0; i < n; ++i) edges[i] = m_parts[static_cast<size_t>(i)].right;
        }
        *r = count;
        return true;
      }
      case SB_SETTEXT: {
        // wParam packs two values: the part index in the low byte and the drawing flags in the
        // byte above it. 0x0201 means part 1 with flags 0x0200.
        int part = static_cast<int>(wp & 0xFF);
        Part* p = Find(part);
        if (!p) { *r = FALSE; return true; }
        p->flags = static_cast<UINT>(wp & 0xFF00);
        // Text is copied, so the sender's buffer may go away after the call. For an owner-drawn
        // part lParam is kept as a plain value instead and never read as a string.
        p->text = (lp && !(p->flags & SBT_OWNERDRAW)) ? reinterpret_cast<const char*>(lp) : "";
        p->data = (p->flags & SBT_OWNERDRAW) ? lp : 0;
        w->Invalidate();
        *r = TRUE;
        return true;
      }
      case SB_GETTEXT:
      case SB_GETTEXTLENGTH: {
        Part* p = Find(static_cast<int>(wp & 0xFF));
        if (!p) { *r = 0; return true; }
        // An owner-drawn part has no text here, so the sender gets back the value it stored with
        // SB_SETTEXT.
        if (p->flags & SBT_OWNERDRAW) { *r = p->data; return true; }
        // The caller's buffer is as long as SB_GETTEXTLENGTH said, plus the terminator.
        if (m == SB_GETTEXT && lp) std::memcpy(reinterpret_cast<char*>(lp), p->text.c_str(), p->text.size() + 1);
        *r = MAKELRESULT(static_cast<WORD>(p->text.size()), static_cast<WORD>(p->flags));
        return true;
      }
      case SB_GETRECT: {
        auto* rect = reinterpret_cast<RECT*>(lp);
        int part = static_cast<int>(wp);
        if (!rect || part < 0 || part >= static_cast<int>(m_parts.size())) { *r = FALSE; return true; }
        *rect = PartRect(w, part);
        *r = TRUE;
        return true;
      }
      case SB_GETBORDERS: {
        // The caller's array must have room for three ints.
        if (auto* b = reinterpret_cast<int*>(lp)) { b[0] = 0; b[1] = kBorder; b[2] = kBorder; }
        *r = TRUE;
        return true;
      }
      case SB_SETMINHEIGHT: *r = 0; return true;  // the wrapper keeps it for the layout
      // Switching modes only sets the flag: the parts and the simple text are stored separately,
      // so both survive it.
      case SB_SIMPLE: m_simple = wp != 0; w->Invalidate(); *r = 0; return true;
      // Paint covers the background itself, so there is nothing left to erase.
      case WM_ERASEBKGND: *r = TRUE; return true;
      case WM_PAINT: Paint(w); *r = 0; return true;
      default: return false;
    }
  }

 private:
  struct Part {
    int right = -1;  // -1: up to the bar's right edge
    std::string text;
    UINT flags = 0;
    LPARAM data = 0;
  };

  Part* Find(int part) {
    // Index 255 means the simple text only while simple mode is on. Otherwise it is an ordinary
    // index, which exists only when there are 256 parts.
    if (part == 255 && m_simple) return &m_simpleText;
    if (part < 0 || part >= static_cast<int>(m_parts.size())) return nullptr;
    return &m_parts[static_cast<size_t>(part)];
  }

  CRect PartRect(CWnd* w, int part) const {
    CRect client;
    w->GetClientRect(&client);
    // A part begins where the one before it ends, plus the border. With right edges 100 and 200,
    // part 1 spans 102 to 200.
    int left = part == 0 ? 0 : m_parts[static_cast<size_t>(part - 1)].right;
    int right = m_parts[static_cast<size_t>(part)].right;
    if (right < 0) right = client.right;
    // The right side is never left of the left side. Two equal edges of 100 give 102 to 102, an
    // empty rect that Paint skips.
    return CRect(left + kBorder, client.top + kBorder, std::max(left + kBorder, right), client.bottom - kBorder + 1);
  }

  void Paint(CWnd* w) {
    CPaintDC dc(w);
    CRect client = BeginFacePaint(w, dc);
    if (m_simple) {
      CRect r = client;
      r.DeflateRect(kBorder, kBorder);
      dc.DrawText(CString(m_simpleText.text.c_str()), &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
      return;
    }
    for (int i = 0; i < static_cast<int>(m_parts.size()); ++i) {
      const Part& p = m_parts[static_cast<size_t>(i)];
      CRect r = PartRect(w, i);
      if (r.IsRectEmpty()) continue;
      // The parent draws this part during the SendMessage call. The DC and the structure are
      // locals of this method, so the handler must not keep either. Without a parent nothing is
      // drawn on the background.
      if (p.flags & SBT_OWNERDRAW) {
        DRAWITEMSTRUCT dis;
        dis.CtlID = static_cast<UINT>(w->GetDlgCtrlID());
        dis.itemID = static_cast<UINT>(i);
        dis.itemAction = ODA_DRAWENTIRE;
        dis.hwndItem = w->m_hWnd;
        dis.hDC = dc.GetSafeHdc();
        dis.rcItem = r;
        dis.itemData = static_cast<uintptr_t>(p.data);
        if (CWnd* parent = w->GetParent()) parent->SendMessage(WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
        continue;
      }
      // A part gets a sunken edge unless its flags ask for a raised one or for none.
      if (!(p.flags & SBT_NOBORDERS)) dc.DrawEdge(&r, (p.flags & SBT_POPOUT) ? BDR_RAISEDINNER : BDR_SUNKENOUTER, BF_RECT);
      CRect text = r;
      text.DeflateRect(kBorder, 0);
      dc.DrawText(CString(p.text.c_str()), &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
  }

  // A new bar has one part that reaches to its right edge, so it can take text before any
  // SB_SETPARTS.
  std::vector<Part> m_parts = std::vector<Part>(1);
  Part m_simpleText;
  bool m_simple = false;
};

}  // namespace

void EnsureStatusBarClass() {
  // The flag makes repeated calls harmless; the class is registered on the first one only.
  static bool done = false;
  if (done) return;
  done = true;
  RegisterWindowClass("msctls_statusbar32", CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, &MakeClassProc<StatusBarProc>);
}

BOOL CStatusBar::Create(CWnd* parent, DWORD style, UINT id) {
  EnsureStatusBarClass();
  // The bar-position bits (CBRS_*) share the low word with control styles; the window keeps only
  // the WS_ bits.
  CRect rect(0, 0, 0, 0);
  if (parent) {
    CRect client;
    parent->GetClientRect(&client);
    // A provisional height of 20: the real one depends on the window's font, so it can be measured
    // only after creation, and MoveWindow then puts the bar in place.
    rect = CRect(0, client.bottom - 20, client.right, client.bottom);
  }
  // The position bits are kept here because they are masked off the window style below.
  m_dwStyle = style & CBRS_ALL;
  if (!CWnd::Create("msctls_statusbar32", "", style & 0xFFFF0000u, rect, parent, id)) return FALSE;
  CSize size = CalcFixedLayout(TRUE, TRUE);
  if (parent) {
    CRect client;
    parent->GetClientRect(&client);
    MoveWindow(0, client.bottom - size.cy, client.Width(), size.cy);
  }
  return TRUE;
}

namespace {

// The CCmdUI of one status pane.
class CStatusCmdUI : public CCmdUI {
 public:
  void Enable(BOOL on) override {
    m_bEnableChanged = TRUE;
    auto* bar = static_cast<CStatusBar*>(m_pOther);
    UINT style = bar->GetPaneStyle(static_cast<int>(m_nIndex));
    UINT wanted = on ? (style & ~SBPS_DISABLED) : (style | SBPS_DISABLED);
    if (wanted != style) bar->SetPaneStyle(static_cast<int>(m_nIndex), wanted);
  }
  void SetCheck(int check) override {
    auto* bar = static_cast<CStatusBar*>(m_pOther);
    UINT style = bar->GetPaneStyle(static_cast<int>(m_nIndex));
    UINT wanted = check ? (style | SBPS_POPOUT) : (style & ~SBPS_POPOUT);
    if (wanted != style) bar->SetPaneStyle(static_cast<int>(m_nIndex), wanted);
  }
  void SetText(const char* text) override {
    auto* bar = static_cast<CStatusBar*>(m_pOther);
    // Compares with GetPaneText, which also returns the hidden text of a disabled pane, so such a
    // pane is updated without being shown.
    if (bar->GetPaneText(static_cast<int>(m_nIndex)) != CString(text ? text : ""))
      bar->SetPaneText(static_cast<int>(m_nIndex), text, FALSE);
  }
};

}  // namespace

void CStatusBar::OnUpdateCmdUI(CWnd* target, BOOL /*disableIfNoHandler*/) {
  CStatusCmdUI state;
  state.m_pOther = this;
  state.m_nIndexMax = static_cast<UINT>(GetCount());
  for (int i = 0; i < GetCount(); ++i) {
    state.m_nIndex = static_cast<UINT>(i);
    state.m_nID = m_panes[static_cast<size_t>(i)].id;
    // Panes are filled by their handlers or by SetPaneText: one without a handler is never greyed.
    state.DoUpdate(target, FALSE);
  }
}

BOOL CStatusBar::SetIndicators(const UINT* ids, int count) {
  if (count < 0 || count > kMaxParts || (count > 0 && !ids)) return FALSE;
  // All earlier panes, with their ids, styles and widths, are discarded.
  m_panes.assign(static_cast<size_t>(count), Pane{});
  CClientDC dc(this);
  SelectWindowFont(this, dc);
  std::vector<CString> texts(static_cast<size_t>(count));
  bool stretched = false;
  for (int i = 0; i < count; ++i) {
    Pane& p = m_panes[static_cast<size_t>(i)];
    p.id = ids[i];
    if (p.id == ID_SEPARATOR) {
      // An empty pane; the first one stretches over the width the others leave.
      p.style = SBPS_NOBORDERS | (stretched ? 0 : SBPS_STRETCH);
      stretched = true;
      continue;
    }
    texts[static_cast<size_t>(i)] = LoadStringResource(p.id);
    // Measured in the bar's own font, so the window must exist by now. UpdateParts adds the
    // margins to this width.
    p.width = dc.GetTextExtent(texts[static_cast<size_t>(i)]).cx;
  }
  // The parts have to exist before the texts are sent, because the control rejects SB_SETTEXT for
  // an unknown index.
  UpdateParts();
  for (int i = 0; i < count; ++i) SetPaneText(i, texts[static_cast<size_t>(i)], FALSE);
  return TRUE;
}

int CStatusBar::CommandToIndex(UINT id) const {
  // The first match wins, so ID_SEPARATOR finds the first separator pane; -1 means there is no
  // such pane.
  for (size_t i = 0; i < m_panes.size(); ++i)
    if (m_panes[i].id == id) return static_cast<int>(i);
  return -1;
}

UINT CStatusBar::GetItemID(int index) const {
  if (index < 0 || index >= GetCount()) return 0;
  return m_panes[static_cast<size_t>(index)].id;
}

void CStatusBar::GetItemRect(int index, RECT* rect) const {
  ::SendMessage(m_hWnd, SB_GETRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect));
}

void CStatusBar::GetPaneInfo(int index, UINT& id, UINT& style, int& width) const {
  if (index < 0 || index >= GetCount()) { id = 0; style = 0; width = 0; return; }
  const Pane& p = m_panes[static_cast<size_t>(index)];
  id = p.id;
  style = p.style;
  width = p.width;
}

// Changes a pane and sends its text again under the new style. Disabling a pane that shows "Ready"
// reads that text from the control, stores it in hiddenText and sends an empty string; enabling it
// again reads hiddenText and sends "Ready" back.
void CStatusBar::SetPaneInfo(int index, UINT id, UINT style, int width) {
  if (index < 0 || index >= GetCount()) return;
  Pane& p = m_panes[static_cast<size_t>(index)];
  // The text as it stands before the style changes, shown or hidden.
  CString text = (p.style & SBPS_DISABLED) ? CString(p.hiddenText.c_str()) : GetPaneText(index);
  p.id = id;
  p.style = style;
  p.width = std::max(0, width);
  UpdateParts();
  // The part's border flags follow the pane style.
  SetPaneText(index, text, TRUE);
}

UINT CStatusBar::GetPaneStyle(int index) const {
  return index >= 0 && index < GetCount() ? m_panes[static_cast<size_t>(index)].style : 0;
}

void CStatusBar::SetPaneStyle(int index, UINT style) {
  if (index < 0 || index >= GetCount()) return;
  Pane& p = m_panes[static_cast<size_t>(index)];
  SetPaneInfo(index, p.id, style, p.width);
}

CString CStatusBar::GetPaneText(int index) const {
  if (index < 0 || index >= GetCount()) return CString();
  const Pane& pane = m_panes[static_cast<size_t>(index)];
  // The control holds an empty string for a disabled pane, so its real text comes from hiddenText.
  if (pane.style & SBPS_DISABLED) return CString(pane.hiddenText.c_str());
  LRESULT length = ::SendMessage(m_hWnd, SB_GETTEXTLENGTH, static_cast<WPARAM>(index));
  std::string buffer(static_cast<size_t>(LOWORD(static_cast<DWORD>(length))) + 1, '\0');
  ::SendMessage(m_hWnd, SB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer.data()));
  return CString(buffer.c_str());
}

BOOL CStatusBar::SetPaneText(int index, const char* text, BOOL update) {
  if (index < 0 || index >= GetCount()) return FALSE;
  Pane& pane = m_panes[static_cast<size_t>(index)];
  UINT style = pane.style;
  // The SBPS_ border bits have the same values as the SBT_ flags that SB_SETTEXT expects above the
  // index. The limit of 256 panes keeps the index within the low byte.
  WPARAM flags = static_cast<WPARAM>(index) | (style & (SBPS_NOBORDERS | SBPS_POPOUT));
  // A disabled pane keeps its text but shows none.
  pane.hiddenText = text ? text : "";
  if (style & SBPS_DISABLED) text = "";
  BOOL done = static_cast<BOOL>(SendMessage(SB_SETTEXT, flags, reinterpret_cast<LPARAM>(text ? text : "")));
  // Paints at once instead of waiting for the next WM_PAINT. Callers that set several panes pass
  // FALSE.
  if (update) UpdateWindow();
  return done;
}

CSize CStatusBar::CalcFixedLayout(BOOL stretch, BOOL horizontal) {
  CClientDC dc(this);
  SelectWindowFont(this, dc);
  // A text height of 16 gives 16 + 4 + 2 = 22, unless the minimum height is larger.
  int height = std::max(dc.GetTextExtent("Ag", 2).cy + 2 * kBorder + 2, m_minHeight);
  CWnd* parent = GetParent();
  CRect client(0, 0, 0, 0);
  if (parent) parent->GetClientRect(&client);
  if (stretch) return horizontal ? CSize(32767, height) : CSize(height, 32767);
  return CSize(client.Width(), height);
}

LRESULT CStatusBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Only noted here; the height changes when CalcFixedLayout is next asked for it.
  if (message == SB_SETMINHEIGHT) m_minHeight = static_cast<int>(wParam);
  return CControlBar::WindowProc(message, wParam, lParam);
}

void CStatusBar::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  UpdateParts();
}

// Gives each pane its width plus 6 pixels, a 2-pixel gap and a 2-pixel text margin on either side,
// and shares the rest among the stretching panes. Widths of 0 (stretching), 50 and 40 in a
// 300-pixel bar use 108, so 192 are left over and the edges become 198, 254 and 300.
void CStatusBar::UpdateParts() {
  if (!m_hWnd || m_panes.empty()) return;
  CRect client;
  GetClientRect(&client);
  int fixed = 0;
  int stretchCount = 0;
  for (const Pane& p : m_panes) {
    fixed += p.width + 2 * kBorder + kBorder;
    if (p.style & SBPS_STRETCH) ++stretchCount;
  }
  // When the panes need more than the bar has, nothing is shared out and the last ones run past
  // its right edge.
  int extra = std::max(0, client.Width() - fixed);
  std::vector<int> edges;
  int x = 0;
  for (const Pane& p : m_panes) {
    int width = p.width + 2 * kBorder + kBorder;
    // Integer division: a remainder of a few pixels stays unused at the right end.
    if ((p.style & SBPS_STRETCH) && stretchCount > 0) width += extra / stretchCount;
    x += width;
    edges.push_back(x);
  }
  SendMessage(SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
}
