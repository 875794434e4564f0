/*
 * Lays control bars out around the inside of a parent window and keeps them shown, hidden and
 * updated. A layout sends one shared parameter block through the children in turn; a visible
 * docked bar cuts its thickness off the free rectangle in it, and the left-over window gets what
 * remains. With a null hDWP the same pass only measures. Delayed shows and hides wait in the state
 * flags until a moving layout or the idle update carries them out; the idle update then has the
 * frame lay out again before it refreshes the bar's items.
 */
#include "ui_controlbar.h"

#include <algorithm>
#include <vector>

#include "ui_frame.h"

void CWnd::RepositionBars(UINT first, UINT last, UINT idLeftOver, UINT flags, RECT* rectParam, const RECT* rectClient,
                          BOOL stretch) {
  if (!m_hWnd) return;
  AFX_SIZEPARENTPARAMS layout;
  static char moving;  // any non-null value: the bars move themselves
  layout.hDWP = (flags & reposQuery) ? nullptr : &moving;
  layout.bStretch = stretch;
  if (rectClient) {
    layout.rect = *rectClient;
  } else {
    GetClientRect(&layout.rect);
  }
  CWnd* leftOver = nullptr;
  // Children in creation order, so the first bar created sits outermost.
  std::vector<HWND> children;
  // Handles are kept rather than CWnd pointers, because a bar's handler may destroy a sibling; the
  // lookup below then finds nothing for it.
  for (CWnd* c = GetWindow(GW_CHILD); c; c = c->GetWindow(GW_HWNDNEXT)) children.push_back(c->m_hWnd);
  for (HWND h : children) {
    CWnd* c = FromHandle(h);
    if (!c) continue;  // destroyed by an earlier bar's layout
    UINT id = static_cast<UINT>(c->GetDlgCtrlID());
    // Tested before the range, so a left-over window whose id lies between first and last is not
    // laid out as a bar.
    if (id == idLeftOver) {
      leftOver = c;
    } else if (id >= first && id <= last) {
      c->SendMessage(WM_SIZEPARENT, 0, reinterpret_cast<LPARAM>(&layout));
    }
  }
  if (flags & reposQuery) {
    if (rectParam) {
      if (stretch) {
        *rectParam = layout.rect;
      } else {
        // Without stretching the caller wants the size the bars need around the rectangle.
        rectParam->left = rectParam->top = 0;
        rectParam->right = layout.sizeTotal.cx;
        rectParam->bottom = layout.sizeTotal.cy;
      }
    }
    return;
  }
  if (!leftOver) return;
  CRect rect = layout.rect;
  if ((flags & reposExtra) && rectParam) {
    rect.left += rectParam->left;
    rect.top += rectParam->top;
    rect.right -= rectParam->right;
    rect.bottom -= rectParam->bottom;
  }
  // Bars and borders may use up more than there is: with left at 50 and right at 30, right becomes
  // 50 and the width 0 instead of negative.
  rect.right = std::max(rect.left, rect.right);
  rect.bottom = std::max(rect.top, rect.bottom);
  leftOver->MoveWindow(&rect);
}

void CControlBar::SetBarStyle(DWORD style) {
  if (m_dwStyle == style) return;
  // Only repaints; a new alignment counts from the next WM_SIZEPARENT, which reads m_dwStyle.
  m_dwStyle = style;
  if (m_hWnd) Invalidate();
}

void CControlBar::EnableDocking(DWORD dockStyle) { m_dwDockStyle = dockStyle & CBRS_ALIGN_ANY; }

void CControlBar::DelayShow(BOOL show) {
  // Dropping both flags first lets a second call cancel the first: on a hidden bar, show then hide
  // leaves nothing pending.
  m_nStateFlags &= ~(delayHide | delayShow);
  if (show && !(GetStyle() & WS_VISIBLE)) m_nStateFlags |= delayShow;
  if (!show && (GetStyle() & WS_VISIBLE)) m_nStateFlags |= delayHide;
}

bool CControlBar::ApplyDelayedShow() {
  if (!(m_nStateFlags & (delayHide | delayShow))) return false;
  bool show = (m_nStateFlags & delayShow) != 0;
  // Cleared before the window changes, so a layout triggered by SetWindowPos does not find the
  // request again.
  m_nStateFlags &= ~(delayHide | delayShow);
  if (show == ((GetStyle() & WS_VISIBLE) != 0)) return false;
  SetWindowPos(nullptr, 0, 0, 0, 0,
               (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW) | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return true;
}

BOOL CControlBar::IsVisible() const {
  if (m_nStateFlags & delayHide) return FALSE;
  return (m_nStateFlags & delayShow) || (GetStyle() & WS_VISIBLE);
}

CWnd* CControlBar::GetDockingFrame() const {
  if (m_pDockSite) return m_pDockSite;
  for (CWnd* p = GetParent(); p; p = p->GetParent())
    if (p->IsFrameWnd()) return p;
  return GetParent();
}

CSize CControlBar::CalcFixedLayout(BOOL stretch, BOOL horizontal) {
  CRect window(0, 0, 0, 0);
  if (m_hWnd) GetWindowRect(&window);
  CSize size(window.Width(), window.Height());
  if (stretch) {
    if (horizontal) size.cx = 32767; else size.cy = 32767;
  }
  return size;
}

LRESULT CControlBar::OnSizeParent(WPARAM, LPARAM lParam) {
  auto* layout = reinterpret_cast<AFX_SIZEPARENTPARAMS*>(lParam);
  if (!layout) return 0;
  // A show or hide that waits for the idle update counts already; a layout that moves the bars
  // carries it out.
  BOOL visible = IsVisible();
  if (layout->hDWP) ApplyDelayedShow();
  if (!visible) return 0;
  DWORD align = m_dwStyle & CBRS_ALIGN_ANY;
  if (!align) return 0;  // a bar that is not docked takes no room
  bool horizontal = (align & CBRS_ORIENT_HORZ) != 0;
  CSize size = CalcFixedLayout(layout->bStretch, horizontal ? TRUE : FALSE);
  CRect free = layout->rect;
  CRect rect = free;
  if (horizontal) {
    // A 30-pixel bar in a free height of 20 gets 20, so it cannot push the free rectangle below
    // zero height.
    int cy = std::min<int>(size.cy, std::max(0, free.Height()));
    if (!layout->bStretch) rect.right = rect.left + std::min<int>(size.cx, free.Width());
    if (align & CBRS_ALIGN_TOP) {
      // With 800 x 600 free, a 30-pixel top bar takes y 0 to 30 and leaves 30 to 600 for the next
      // bar.
      rect.bottom = rect.top + cy;
      layout->rect.top += cy;
    } else {
      rect.top = rect.bottom - cy;
      layout->rect.bottom -= cy;
    }
    // The total adds the wanted thickness, not the clipped one, so a query reports the room the
    // bars need. Lengths along the side do not add up; the longest counts.
    layout->sizeTotal.cy += size.cy;
    layout->sizeTotal.cx = std::max<LONG>(layout->sizeTotal.cx, size.cx);
  } else {
    int cx = std::min<int>(size.cx, std::max(0, free.Width()));
    if (!layout->bStretch) rect.bottom = rect.top + std::min<int>(size.cy, free.Height());
    if (align & CBRS_ALIGN_LEFT) {
      rect.right = rect.left + cx;
      layout->rect.left += cx;
    } else {
      rect.left = rect.right - cx;
      layout->rect.right -= cx;
    }
    layout->sizeTotal.cx += size.cx;
    layout->sizeTotal.cy = std::max<LONG>(layout->sizeTotal.cy, size.cy);
  }
  if (layout->hDWP) MoveWindow(&rect);
  return 0;
}

LRESULT CControlBar::OnIdleUpdateCmdUI(WPARAM wParam, LPARAM) {
  if (ApplyDelayedShow()) {
    // The frame gives the room to the others, or takes it back.
    HWND self = m_hWnd;
    // The frame's layout may destroy this bar, so the handle saved beforehand decides whether
    // members may still be touched.
    if (auto* frame = dynamic_cast<CFrameWnd*>(GetDockingFrame())) frame->RecalcLayout();
    if (!IsWindow(self)) return 0;
  }
  if (!(GetStyle() & WS_VISIBLE)) return 0;
  if (m_pDockBar && !m_pDockBar->IsWindowVisible()) return 0;
  CWnd* target = GetOwner();
  if (!target) target = GetDockingFrame();
  if (target) OnUpdateCmdUI(target, static_cast<BOOL>(wParam));
  return 0;
}

LRESULT CControlBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZEPARENT: return OnSizeParent(wParam, lParam);
    case WM_IDLEUPDATECMDUI: return OnIdleUpdateCmdUI(wParam, lParam);
    default: return CWnd::WindowProc(message, wParam, lParam);
  }
}

LRESULT CControlBar::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // Controls placed on a bar talk to the bar (their parent); what the bar itself does not take
    // goes on to its owner, where the commands are handled.
    case WM_COMMAND: case WM_NOTIFY: case WM_DRAWITEM: case WM_MEASUREITEM: case WM_DELETEITEM:
    case WM_COMPAREITEM: case WM_VKEYTOITEM: case WM_CHARTOITEM:
    case WM_CTLCOLORMSGBOX: case WM_CTLCOLOREDIT: case WM_CTLCOLORLISTBOX: case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG: case WM_CTLCOLORSCROLLBAR: case WM_CTLCOLORSTATIC:
      if (CWnd* owner = GetOwner()) return owner->SendMessage(message, wParam, lParam);
      return CWnd::DefWindowProc(message, wParam, lParam);
    default: return CWnd::DefWindowProc(message, wParam, lParam);
  }
}
