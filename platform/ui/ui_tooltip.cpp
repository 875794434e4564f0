// The tooltip control class ("tooltips_class32"), CToolTipCtrl, and the application's tooltip that
// serves windows answering their own tips (EnableToolTips / OnToolHitTest).
#include "ui_controls.h"

#include <cstdlib>
#include <set>

#include "ui_control_util.h"
#include "ui_gdi.h"

namespace {

// ---- Tooltip ----------------------------------------------------------------------------------

class ToolTipProc : public CWindowClassProc {
 public:
  // Stores tools and decides from relayed mouse messages when the tip shows. Relay picks the tool
  // under the pointer and starts timer 1, whose WM_TIMER calls Show; Show starts timer 2, whose
  // WM_TIMER calls Hide. Messages not handled here return false.
  bool Proc(CWnd* w, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) override {
    auto* ti = reinterpret_cast<TOOLINFO*>(lp);
    switch (m) {
      case TTM_ADDTOOL: {
        if (!ti) { *r = FALSE; return true; }
        Tool t{ti->hwnd, ti->uId, CRect(ti->rect), ti->lpszText ? ti->lpszText : ""};
        // With this flag uId is itself a window handle. The tool covers that window's client area
        // as it is now, and is stored under that window, so later lookups must pass it as hwnd.
        if (ti->uFlags & TTF_IDISHWND) {
          CWnd* tw = CWnd::FromHandle(reinterpret_cast<HWND>(ti->uId));
          if (tw) tw->GetClientRect(&t.rect);
          t.hwnd = reinterpret_cast<HWND>(ti->uId);
        }
        m_tools.push_back(t);
        *r = TRUE;
        return true;
      }
      case TTM_DELTOOL:
        if (ti) {
          for (size_t i = 0; i < m_tools.size(); ++i)
            if (m_tools[i].hwnd == ti->hwnd && m_tools[i].id == ti->uId) {
              m_tools.erase(m_tools.begin() + static_cast<long>(i));
              if (m_current == static_cast<int>(i)) Hide(w);
              // Erasing shifts the indexes of later tools, so the stored index is dropped and the
              // next relayed move looks the tool up again.
              m_current = -1;
              break;
            }
        }
        *r = 0;
        return true;
      case TTM_NEWTOOLRECT:
        if (Tool* t = FindTool(ti)) t->rect = CRect(ti->rect);
        *r = 0;
        return true;
      case TTM_UPDATETIPTEXT:
        if (Tool* t = FindTool(ti)) {
          t->text = ti->lpszText ? ti->lpszText : "";
          // Only the tip on screen needs redrawing; other tools use the new text when they are
          // next shown.
          if (m_shown && m_current >= 0 && &m_tools[static_cast<size_t>(m_current)] == t) Show(w);
        }
        *r = 0;
        return true;
      case TTM_GETTEXT:
        if (Tool* t = FindTool(ti)) {
          // Here lpszText is the caller's output buffer and wp its size, hence the cast away from
          // const.
          if (ti->lpszText && wp) CopyTextBounded(const_cast<char*>(ti->lpszText), wp, t->text);
        }
        *r = 0;
        return true;
      case TTM_SETDELAYTIME: {
        // The delay is read as a signed 16-bit value, so a negative one restores 500. Automatic
        // derives all three times: 500 gives 500 ms before showing, 5000 ms on screen and 100 ms
        // between tools.
        int d = static_cast<SHORT>(LOWORD(static_cast<DWORD>(lp)));
        if (d < 0) d = 500;
        if (wp == TTDT_AUTOMATIC) { m_initial = d; m_autopop = d * 10; m_reshow = d / 5; }
        else if (wp == TTDT_INITIAL) m_initial = d;
        else if (wp == TTDT_AUTOPOP) m_autopop = d;
        else if (wp == TTDT_RESHOW) m_reshow = d;
        *r = 0;
        return true;
      }
      case TTM_ACTIVATE:
        m_active = wp != 0;
        if (!m_active) Hide(w);
        *r = 0;
        return true;
      case TTM_POP:
        Hide(w);
        *r = 0;
        return true;
      case TTM_GETTOOLCOUNT:
        *r = static_cast<LRESULT>(m_tools.size());
        return true;
      case TTM_RELAYEVENT:
        Relay(w, reinterpret_cast<MSG*>(lp));
        *r = 0;
        return true;
      case WM_TIMER:
        // Window timers repeat, so each is killed on firing to act once. Timer 1 shows the tip,
        // but only if a tool is still current and tips are active; timer 2 ends its time on
        // screen.
        w->KillTimer(wp);
        if (wp == 1 && m_current >= 0 && m_active) Show(w);
        else if (wp == 2) Hide(w);
        *r = 0;
        return true;
      // Lets mouse input pass to the window beneath, so the tip does not take the pointer from the
      // tool it describes.
      case WM_NCHITTEST:
        *r = HTTRANSPARENT;
        return true;
      case WM_ERASEBKGND:
        *r = TRUE;
        return true;
      case WM_PAINT: {
        CPaintDC dc(w);
        CRect rc;
        w->GetClientRect(&rc);
        dc.FillSolidRect(&rc, GetSysColor(COLOR_INFOBK));
        CBrush frame(GetSysColor(COLOR_INFOTEXT));
        dc.FrameRect(&rc, &frame);
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(GetSysColor(COLOR_INFOTEXT));
        CRect t = rc;
        t.DeflateRect(3, 1);
        dc.DrawText(w->GetWindowText(), &t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        *r = 0;
        return true;
      }
      default:
        return false;
    }
  }

 private:
  struct Tool {
    HWND hwnd;
    UINT_PTR id;
    CRect rect;
    std::string text;
  };

  // A tool is identified by window and id together. The pointer goes into m_tools and is valid
  // only until the vector changes.
  Tool* FindTool(TOOLINFO* ti) {
    if (!ti) return nullptr;
    for (Tool& t : m_tools)
      if (t.hwnd == ti->hwnd && t.id == ti->uId) return &t;
    return nullptr;
  }

  void Relay(CWnd* w, MSG* msg) {
    if (!msg || !m_active) return;
    switch (msg->message) {
      case WM_LBUTTONDOWN: case WM_RBUTTONDOWN: case WM_MBUTTONDOWN: case WM_NCLBUTTONDOWN: case WM_NCRBUTTONDOWN:
        // A click cancels both a pending and a visible tip. m_current is kept, so the tip stays
        // away until the pointer leaves this tool.
        w->KillTimer(1);
        Hide(w);
        return;
      case WM_MOUSEMOVE: case WM_NCMOUSEMOVE: case WM_LBUTTONUP: case WM_RBUTTONUP: case WM_NCLBUTTONUP:
        break;
      default:
        return;
    }
    CPoint p(msg->lParam);
    CWnd* target = CWnd::FromHandle(msg->hwnd);
    if (!target) return;
    // Non-client messages carry screen coordinates, while tool rectangles are in client
    // coordinates.
    if (msg->message == WM_NCMOUSEMOVE || msg->message == WM_NCLBUTTONUP) target->ScreenToClient(&p);
    int found = -1;
    // Where rectangles overlap, the tool added first wins.
    for (size_t i = 0; i < m_tools.size(); ++i)
      if (m_tools[i].hwnd == msg->hwnd && m_tools[i].rect.PtInRect(p)) { found = static_cast<int>(i); break; }
    // Moving within one tool must not restart the delay, nor bring back a tip that has timed out.
    if (found == m_current) return;
    m_current = found;
    if (found < 0) {
      w->KillTimer(1);
      Hide(w);
      return;
    }
    // With a tip already visible, the next tool waits only the shorter reshow time. The old tip
    // stays up until Show replaces its text. Setting timer 1 again replaces a pending one.
    if (m_shown) w->SetTimer(1, static_cast<UINT>(std::max(1, m_reshow)));
    else w->SetTimer(1, static_cast<UINT>(std::max(1, m_initial)));
  }

  void Show(CWnd* w) {
    if (m_current < 0) return;
    const Tool& t = m_tools[static_cast<size_t>(m_current)];
    // The window text is what WM_PAINT draws and GetShownText returns. A text of 50 by 13 pixels
    // gives a 58 by 17 window, leaving 52 by 15 after the paint margins.
    w->SetWindowText(t.text.c_str());
    CClientDC dc(w);
    CSize ext = dc.GetTextExtent(CString(t.text));
    POINT cursor;
    GetCursorPos(&cursor);
    w->SetWindowPos(nullptr, cursor.x, cursor.y + 20, ext.cx + 8, ext.cy + 4, SWP_NOZORDER | SWP_NOACTIVATE);
    w->ShowWindow(SW_SHOWNA);
    w->Invalidate();
    m_shown = true;
    w->SetTimer(2, static_cast<UINT>(std::max(1, m_autopop)));
  }

  // Leaves m_current and timer 1 alone; callers that want to cancel a pending tip kill that timer
  // themselves.
  void Hide(CWnd* w) {
    w->KillTimer(2);
    if (m_shown) w->ShowWindow(SW_HIDE);
    m_shown = false;
  }

  std::vector<Tool> m_tools;
  // Index into m_tools of the tool under the pointer, or -1 for none; it can be set while no tip
  // is visible.
  int m_current = -1;
  bool m_shown = false;
  bool m_active = true;
  int m_initial = 500;
  int m_autopop = 5000;
  int m_reshow = 100;
};

}  // namespace

void EnsureToolTipClass() {
  RegisterWindowClass("tooltips_class32", CS_SAVEBITS, &MakeClassProc<ToolTipProc>);
}

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) {
  EnsureStandardControlClasses();
  // Created with no size, since Show sizes and places the window for each text.
  return CreateEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, "tooltips_class32", "", WS_POPUP | style, CRect(0, 0, 0, 0), parent, 0);
}

BOOL CToolTipCtrl::AddTool(CWnd* wnd, const char* text, const RECT* rect, UINT_PTR id) {
  if (!wnd) return FALSE;
  TOOLINFO ti;
  ti.hwnd = wnd->m_hWnd;
  ti.uId = id;
  // Without a rectangle the tool covers the client area as it is now; after a resize, SetToolRect
  // must update it.
  if (rect) ti.rect = *rect;
  else wnd->GetClientRect(&ti.rect);
  ti.lpszText = text;
  return static_cast<BOOL>(SendMessage(TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti)));
}

void CToolTipCtrl::DelTool(CWnd* wnd, UINT_PTR id) {
  TOOLINFO ti;
  ti.hwnd = wnd ? wnd->m_hWnd : nullptr;
  ti.uId = id;
  SendMessage(TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&ti));
}

void CToolTipCtrl::SetToolRect(CWnd* wnd, UINT_PTR id, const RECT* rect) {
  if (!rect) return;
  TOOLINFO ti;
  ti.hwnd = wnd ? wnd->m_hWnd : nullptr;
  ti.uId = id;
  ti.rect = *rect;
  SendMessage(TTM_NEWTOOLRECT, 0, reinterpret_cast<LPARAM>(&ti));
}

void CToolTipCtrl::UpdateTipText(const char* text, CWnd* wnd, UINT_PTR id) {
  TOOLINFO ti;
  ti.hwnd = wnd ? wnd->m_hWnd : nullptr;
  ti.uId = id;
  ti.lpszText = text;
  SendMessage(TTM_UPDATETIPTEXT, 0, reinterpret_cast<LPARAM>(&ti));
}

void CToolTipCtrl::GetText(CString& text, CWnd* wnd, UINT_PTR id) const {
  // Zeroed so that an unknown tool yields an empty text.
  char buf[1024] = {};
  TOOLINFO ti;
  ti.hwnd = wnd ? wnd->m_hWnd : nullptr;
  ti.uId = id;
  ti.lpszText = buf;
  ::SendMessage(m_hWnd, TTM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(&ti));
  text = buf;
}

void CToolTipCtrl::SetDelayTime(UINT delay) { SendMessage(TTM_SETDELAYTIME, TTDT_AUTOMATIC, MAKELPARAM(static_cast<int>(delay), 0)); }

// The window text outlives hiding, so visibility decides whether it counts as shown.
CString CToolTipCtrl::GetShownText() const { return IsWindowVisible() ? GetWindowText() : CString(); }

// ---- Tooltips asked of the window (EnableToolTips / OnToolHitTest) -----------------------------

namespace {

struct AppToolTip {
  std::set<HWND> windows;  // windows that enabled tooltips
  CToolTipCtrl* ctrl = nullptr;  // made on first use; lives as long as the program
  bool hasTool = false;
  HWND toolHwnd = nullptr;
  UINT_PTR toolId = 0;
  CRect toolRect;
  std::string toolText;
};

AppToolTip& TheToolTip() {
  static AppToolTip tip;
  return tip;
}

void DropTool(AppToolTip& tip) {
  // hasTool is set only after ctrl has been made, so ctrl can be used past this check.
  if (!tip.hasTool) return;
  tip.hasTool = false;
  if (!IsWindow(tip.ctrl->m_hWnd)) return;
  TOOLINFO ti;
  ti.hwnd = tip.toolHwnd;
  ti.uId = tip.toolId;
  tip.ctrl->SendMessage(TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&ti));
}

}  // namespace

BOOL CWnd::EnableToolTips(BOOL enable) {
  AppToolTip& tip = TheToolTip();
  if (!m_hWnd) return FALSE;
  if (enable) tip.windows.insert(m_hWnd);
  else tip.windows.erase(m_hWnd);
  return TRUE;
}

// The default answer, -1, means no tool at this point; windows override it to describe their own.
INT_PTR CWnd::OnToolHitTest(CPoint, TOOLINFO*) const { return -1; }

void FilterToolTipMessage(const MSG* msg) {
  AppToolTip& tip = TheToolTip();
  // The range covers client-area moves and button messages but leaves out the wheel, whose lParam
  // holds screen coordinates.
  if (tip.windows.empty() || msg->message < WM_MOUSEFIRST || msg->message > WM_MBUTTONDBLCLK) return;
  for (auto it = tip.windows.begin(); it != tip.windows.end();) it = IsWindow(*it) ? std::next(it) : tip.windows.erase(it);
  if (tip.hasTool && !IsWindow(tip.toolHwnd)) DropTool(tip);
  // The nearest window up the parent chain that enabled tooltips answers.
  CWnd* owner = nullptr;
  // The walk ends at the first non-child window, because GetParent of a popup would give its
  // owner.
  for (CWnd* w = CWnd::FromHandle(msg->hwnd); w && !owner; w = (w->GetStyle() & WS_CHILD) ? w->GetParent() : nullptr)
    if (tip.windows.count(w->m_hWnd)) owner = w;
  if (!owner) {
    DropTool(tip);
    return;
  }
  CPoint pt(msg->lParam);
  CWnd::FromHandle(msg->hwnd)->MapWindowPoints(owner, &pt, 1);
  TOOLINFO ti;
  ti.hwnd = owner->m_hWnd;
  INT_PTR hit = owner->OnToolHitTest(pt, &ti);
  // The text is copied before being freed; an OnToolHitTest override must therefore return
  // lpszText allocated with malloc, or null.
  std::string text = ti.lpszText ? ti.lpszText : "";
  std::free(const_cast<char*>(ti.lpszText));
  if (!IsWindow(owner->m_hWnd)) return;
  if (hit == -1 || !IsWindow(ti.hwnd)) {
    DropTool(tip);
    return;
  }
  if (!tip.ctrl) {
    tip.ctrl = new CToolTipCtrl;
    if (!tip.ctrl->Create(nullptr)) return;
  }
  // Adding the tool again on every move would reset m_current and restart the delay, so the tip
  // would not appear while the pointer moves. Only a changed window, id, rectangle or text
  // replaces it.
  bool same = tip.hasTool && tip.toolHwnd == ti.hwnd && tip.toolId == ti.uId && tip.toolRect == CRect(ti.rect) &&
              tip.toolText == text;
  if (!same) {
    DropTool(tip);
    tip.hasTool = true;
    tip.toolHwnd = ti.hwnd;
    tip.toolId = ti.uId;
    tip.toolRect = ti.rect;
    tip.toolText = text;
    TOOLINFO add;
    add.hwnd = ti.hwnd;
    add.uId = ti.uId;
    add.rect = ti.rect;
    add.lpszText = text.c_str();
    tip.ctrl->SendMessage(TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&add));
  }
  // The tool may belong to another window than the one that got the message, so a copy is relayed
  // with that window and the point mapped to its client coordinates, as Relay compares both.
  MSG relay = *msg;
  relay.hwnd = ti.hwnd;
  CPoint toolPt(msg->lParam);
  CWnd::FromHandle(msg->hwnd)->MapWindowPoints(CWnd::FromHandle(ti.hwnd), &toolPt, 1);
  relay.lParam = MAKELPARAM(toolPt.x, toolPt.y);
  tip.ctrl->RelayEvent(&relay);
}

// Null until a hit test first reports a tool.
CToolTipCtrl* GetApplicationToolTip() { return TheToolTip().ctrl; }
