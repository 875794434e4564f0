/*
 * Default behaviour of a drawing child window. WindowProc turns WM_INITIALUPDATE into
 * OnInitialUpdate, which invalidates the window through OnUpdate; painting then runs OnPrepareDC
 * and OnDraw on one DC. A click makes the view its parent frame's active one, and OnDestroy
 * withdraws it.
 */
#include "ui_view.h"

#include "ui_dc.h"
#include "ui_frame.h"
#include "ui_gdi.h"

CView::CView() = default;

CView::~CView() {
  // Destroy the window while this object is still a view, and without deleting it again.
  m_bAutoDelete = FALSE;
  // A handle that no longer maps to this object is left alone.
  if (m_hWnd && CWnd::FromHandle(m_hWnd) == this) DestroyWindow();
}

BOOL CView::PreCreateWindow(CREATESTRUCT& cs) {
  if (!cs.lpszClass) cs.lpszClass = CFrameWnd::DefaultClassName();
  // A view's border is the sunken client edge.
  if (cs.style & WS_BORDER) {
    cs.dwExStyle |= WS_EX_CLIENTEDGE;
    cs.style &= ~static_cast<LONG>(WS_BORDER);
  }
  return CWnd::PreCreateWindow(cs);
}

void CView::OnPrepareDC(CDC*, CPrintInfo*) {}

// Overrides of OnUpdate also get this first call, so they must accept a null sender and hint.
void CView::OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }

void CView::OnUpdate(CView*, LPARAM, void*) {
  if (m_hWnd) Invalidate(TRUE);
}

void CView::OnActivateView(BOOL activate, CView* activateView, CView*) {
  if (!activate || activateView != this || !m_hWnd) return;
  // The active view of the active window takes the keyboard.
  CWnd* top = GetTopLevelParent();
  if (top && top == CWnd::GetActiveWindow()) SetFocus();
}

void CView::CalcWindowRect(RECT* clientRect, UINT adjustType) {
  if (!clientRect) return;
  DWORD style = GetStyle();
  // Scroll bar styles are masked out here; their space is added below, only for adjustOutside, at
  // the right and bottom.
  AdjustWindowRectEx(clientRect, style & ~(WS_VSCROLL | WS_HSCROLL), FALSE, GetExStyle());
  if (adjustType == adjustOutside) {
    if (style & WS_VSCROLL) clientRect->right += GetSystemMetrics(SM_CXVSCROLL);
    if (style & WS_HSCROLL) clientRect->bottom += GetSystemMetrics(SM_CYHSCROLL);
  }
}

LRESULT CView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITIALUPDATE:
      OnInitialUpdate();
      return 0;
    case WM_MOUSEACTIVATE:
      return OnMouseActivate(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)),
                             static_cast<SHORT>(LOWORD(static_cast<DWORD>(lParam))), HIWORD(static_cast<DWORD>(lParam)));
    default:
      return CWnd::WindowProc(message, wParam, lParam);
  }
}

int CView::OnMouseActivate(CWnd*, UINT, UINT) {
  // Default() may run code that destroys the window and, with m_bAutoDelete, this object, so the
  // handle is kept in a local and tested before members are used again.
  HWND self = m_hWnd;
  int result = static_cast<int>(Default());
  if (result == MA_NOACTIVATE || result == MA_NOACTIVATEANDEAT || !IsWindow(self)) return result;
  if (CFrameWnd* frame = GetParentFrame()) frame->SetActiveView(this);
  return result;
}

void CView::OnPaint() {
  CPaintDC dc(this);
  OnPrepareDC(&dc);
  OnDraw(&dc);
}

void CView::OnDestroy() {
  if (CFrameWnd* frame = GetParentFrame(); frame && frame->GetActiveView() == this) frame->SetActiveView(nullptr, FALSE);
  CWnd::OnDestroy();
}

void CView::PostNcDestroy() {
  // After this call the object may be gone; overrides must not touch members afterwards.
  if (m_bAutoDelete) delete this;
}
