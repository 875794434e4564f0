#include "db_scroll_view.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "skin_path_table.h"

namespace {

// The process-wide scroll-edge listener (the whiteboard frame); not owned.
CScrollEdgeListener* g_edgeListener = nullptr;

// Skin path table entries of the two bars.
constexpr int kHBody = 46, kHBodySel = 47, kHLeft = 48, kHLeftSel = 49, kHRight = 50, kHRightSel = 51, kHGripper = 52;
constexpr int kVBody = 53, kVBodySel = 54, kVDown = 55, kVDownSel = 56, kVUp = 57, kVUpSel = 58, kVGripper = 59;

// OnScroll's code: the horizontal scroll code in the low byte, the vertical one in the high byte;
// 0xFF leaves a direction alone.
constexpr UINT ScrollCode(UINT horizontal, UINT vertical) { return (horizontal & 0xFF) | ((vertical & 0xFF) << 8); }
constexpr UINT kNoScroll = 0xFF;
// SB_BOTTOM's target; the bars clamp it to their limit.
constexpr long long kScrollToEnd = 0x7FFFFFFF;
// Wheel settings beyond this many lines per notch are treated as this many.
constexpr UINT kMaxWheelLines = 0x7FFF;

int ClampToInt(long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

// The new coordinate for one byte of OnScroll's code.
long long ScrollTarget(UINT code, int current, UINT pos, int line, int page) {
  switch (code) {
    case SB_LINEUP: return static_cast<long long>(current) - line;
    case SB_LINEDOWN: return static_cast<long long>(current) + line;
    case SB_PAGEUP: return static_cast<long long>(current) - page;
    case SB_PAGEDOWN: return static_cast<long long>(current) + page;
    case SB_THUMBTRACK: return pos;
    case SB_TOP: return 0;
    case SB_BOTTOM: return kScrollToEnd;
    default: return current;
  }
}

// The thumb's position for a scroll message: the bar's message carries its low 16 bits only, so
// a drag takes the bar's whole tracking position (positions beyond 65535 on tall or zoomed
// pages). A message whose position is not the drag's (sent by other code) keeps its own.
UINT ThumbPosition(const CBmpScrollBar& bar, UINT code, UINT pos) {
  if (code != SB_THUMBTRACK) return pos;
  SCROLLINFO info;
  if (!bar.GetScrollInfo(&info, SIF_TRACKPOS) || info.nTrackPos < 0) return pos;
  const auto track = static_cast<UINT>(info.nTrackPos);
  return (track & 0xFFFF) == (pos & 0xFFFF) ? track : pos;
}

// The position after a move by delta, within [0, limit].
int MovedWithin(int current, int delta, int limit) {
  long long v = static_cast<long long>(current) + delta;
  if (v < 0) return 0;
  if (v > limit) return std::max(0, limit);
  return static_cast<int>(v);
}

}  // namespace

UINT GetWheelScrollLines() {
  // The other program's wheel window that Windows mice once offered does not exist here: the
  // system setting answers.
  UINT lines = 3;
  SystemParametersInfo(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
  return lines;
}

CDBScrollView::CDBScrollView() = default;

CDBScrollView::~CDBScrollView() {
  // The bars go with the members; the window goes before them (CView's destructor runs later,
  // but the bars must not be asked to paint into a window whose object is half gone).
  if (m_hWnd && CWnd::FromHandle(m_hWnd) == this) {
    m_bAutoDelete = FALSE;
    DestroyWindow();
  }
}

void CDBScrollView::SetScrollSizes(int mapMode, SIZE total, const SIZE& page, const SIZE& line) {
  int oldMode = m_nMapMode;
  m_nMapMode = mapMode;
  CDC screen;
  screen.SetMapMode(mapMode);
  auto toDevice = [&](const SIZE& s) {
    CPoint p(s.cx, s.cy);
    if (mapMode != MM_TEXT) screen.LPtoDP(&p);
    return CSize(p.x, p.y < 0 ? -p.y : p.y);
  };
  m_sizeTotalDev = toDevice(total);
  m_sizePageDev = toDevice(page);
  m_sizeLineDev = toDevice(line);
  if (m_sizePageDev.cx == 0) m_sizePageDev.cx = m_sizeTotalDev.cx / 10;
  if (m_sizePageDev.cy == 0) m_sizePageDev.cy = m_sizeTotalDev.cy / 10;
  if (m_sizeLineDev.cx == 0) m_sizeLineDev.cx = m_sizePageDev.cx / 10;
  if (m_sizeLineDev.cy == 0) m_sizeLineDev.cy = m_sizePageDev.cy / 10;
  if (m_hWnd) {
    UpdateBars();
    if (oldMode != mapMode) Invalidate(TRUE);
  }
}

CPoint CDBScrollView::GetDeviceScrollPosition() const { return CPoint(m_hBar.GetPos(), m_vBar.GetPos()); }

CPoint CDBScrollView::GetScrollPosition() const {
  CPoint pt = GetDeviceScrollPosition();
  if (m_nMapMode != MM_TEXT) {
    CDC screen;
    screen.SetMapMode(m_nMapMode);
    screen.DPtoLP(&pt);
  }
  return pt;
}

void CDBScrollView::ScrollToPosition(POINT logical) {
  CPoint pt(logical);
  if (m_nMapMode != MM_TEXT) {
    CDC screen;
    screen.SetMapMode(m_nMapMode);
    screen.LPtoDP(&pt);
  }
  pt.x = std::max(0, std::min(pt.x, ScrollLimit(m_hBar)));
  pt.y = std::max(0, std::min(pt.y, ScrollLimit(m_vBar)));
  ScrollToDevicePosition(pt);
}

void CDBScrollView::ScrollToDevicePosition(POINT pt) {
  int oldX = m_hBar.GetPos();
  m_hBar.SetPos(pt.x, TRUE);
  int oldY = m_vBar.GetPos();
  m_vBar.SetPos(pt.y, TRUE);
  // The content moves by what the bars really moved (they clamp), so both agree.
  int dx = oldX - m_hBar.GetPos();
  int dy = oldY - m_vBar.GetPos();
  if ((dx || dy) && m_hWnd) ScrollWindow(dx, dy);
}

void CDBScrollView::GetDeviceScrollSizes(int& mapMode, SIZE& total, SIZE& page, SIZE& line) const {
  mapMode = m_nMapMode;
  total = m_sizeTotalDev;
  page = m_sizePageDev;
  line = m_sizeLineDev;
}

CSize CDBScrollView::GetScrollBarSizes() const { return m_hBar.GetSize(); }

int CDBScrollView::ScrollLimit(const CBmpScrollBar& bar) {
  // A hidden bar keeps the range it had when last shown; the content fits that way.
  return bar.IsVisible() ? bar.GetScrollLimit() : 0;
}

BOOL CDBScrollView::GetTrueClientSize(CSize& size, CSize& barSizes) {
  CRect client;
  GetClientRect(&client);
  size = CSize(client.right, client.bottom);
  barSizes = GetScrollBarSizes();
  // A shown bar has taken its room from the client area: it is counted back, as a system bar
  // would be through the window style.
  DWORD style = GetStyle();
  if (barSizes.cx > 0 && ((style & WS_VSCROLL) || m_vBar.IsVisible())) size.cx += barSizes.cx;
  if (barSizes.cy > 0 && ((style & WS_HSCROLL) || m_hBar.IsVisible())) size.cy += barSizes.cy;
  return size.cx > barSizes.cx && size.cy > barSizes.cy;
}

void CDBScrollView::GetScrollBarState(CSize clientSize, CSize& needBars, CSize& range, CPoint& moveTo,
                                      BOOL insideClient) {
  CSize bars = GetScrollBarSizes();
  range = m_sizeTotalDev - clientSize;
  moveTo = GetDeviceScrollPosition();
  BOOL needH = range.cx > 0;
  if (!needH)
    moveTo.x = 0;
  else if (insideClient)
    range.cy += bars.cy;
  BOOL needV = range.cy > 0;
  if (!needV)
    moveTo.y = 0;
  else if (insideClient)
    range.cx += bars.cx;
  if (needV && !needH && range.cx > 0) {
    needH = TRUE;
    range.cy += bars.cy;
  }
  if (range.cx > 0 && moveTo.x >= range.cx) moveTo.x = range.cx;
  if (range.cy > 0 && moveTo.y >= range.cy) moveTo.y = range.cy;
  needBars = CSize(needH, needV);
}

void CDBScrollView::UpdateBars() {
  if (m_bInUpdateBars) return;
  m_bInUpdateBars = TRUE;
  CSize client, bars;
  BOOL insideClient = TRUE;
  CRect parentLayout;
  CWnd* parent = GetParent();
  if (parent && parent->SendMessage(WM_RECALCPARENT, 0, reinterpret_cast<LPARAM>(&parentLayout)) != 0) {
    client = parentLayout.Size();
    bars = GetScrollBarSizes();
    insideClient = FALSE;
  } else if (!GetTrueClientSize(client, bars)) {
    // No room for the bars.
    CRect rect;
    GetClientRect(&rect);
    if (rect.right > 0 && rect.bottom > 0) {
      m_hBar.ShowBar(FALSE);
      m_vBar.ShowBar(FALSE);
    }
    m_bInUpdateBars = FALSE;
    return;
  }
  CSize need, range;
  CPoint moveTo;
  GetScrollBarState(client, need, range, moveTo, insideClient);
  if (need.cx) client.cy -= bars.cy;
  if (need.cy) client.cx -= bars.cx;
  ScrollToDevicePosition(moveTo);

  SCROLLINFO info;
  info.fMask = SIF_RANGE | SIF_PAGE;
  info.nMin = 0;
  m_hBar.ShowBar(need.cx);
  if (need.cx) {
    info.nMax = m_sizeTotalDev.cx - 1;
    info.nPage = static_cast<UINT>(std::max<LONG>(0, client.cx));
    if (!m_hBar.SetScrollInfo(&info, TRUE)) m_hBar.SetRange(0, range.cx, TRUE);
  }
  m_vBar.ShowBar(need.cy);
  if (need.cy) {
    info.nMax = m_sizeTotalDev.cy - 1;
    info.nPage = static_cast<UINT>(std::max<LONG>(0, client.cy));
    if (!m_vBar.SetScrollInfo(&info, TRUE)) m_vBar.SetRange(0, range.cy, TRUE);
  }
  m_bInUpdateBars = FALSE;
}

void CDBScrollView::SetScrollEdgeListener(CScrollEdgeListener* listener) { g_edgeListener = listener; }

CScrollEdgeListener* CDBScrollView::GetScrollEdgeListener() { return g_edgeListener; }

void CDBScrollView::OnPrepareDC(CDC* dc, CPrintInfo* info) {
  if (!dc) return;
  dc->SetMapMode(m_nMapMode);
  CPoint origin(0, 0);
  if (!dc->IsPrinting()) origin = -GetDeviceScrollPosition();
  dc->SetViewportOrg(origin);
  CView::OnPrepareDC(dc, info);
}

void CDBScrollView::CalcWindowRect(RECT* clientRect, UINT adjustType) {
  if (!clientRect) return;
  if (adjustType == adjustOutside) {
    AdjustWindowRectEx(clientRect, 0, FALSE, GetExStyle());
    CSize client(clientRect->right - clientRect->left, clientRect->bottom - clientRect->top);
    CSize bars = GetScrollBarSizes();
    if (m_sizeTotalDev.cy > client.cy) clientRect->right += bars.cx;
    if (m_sizeTotalDev.cx > client.cx) clientRect->bottom += bars.cy;
  } else {
    AdjustWindowRectEx(clientRect, GetStyle(), FALSE, GetExStyle() & ~WS_EX_CLIENTEDGE);
  }
}

LRESULT CDBScrollView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  MSG msg;
  const MSG* current = GetCurrentMessage();
  msg.hwnd = m_hWnd;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  if (current) {
    msg.time = current->time;
    msg.pt = current->pt;
  } else {
    msg.time = static_cast<DWORD>(GetMessageTime());
    GetCursorPos(&msg.pt);
  }
  if (message == WM_NCPAINT) {
    // The layer's own frame painting fills the whole non-client area: the bars go over it.
    LRESULT result = CView::WindowProc(message, wParam, lParam);
    if (m_hWnd) {
      m_hBar.RelayMessage(&msg, nullptr);
      m_vBar.RelayMessage(&msg, nullptr);
    }
    return result;
  }
  LRESULT result = 0;
  if (m_hBar.RelayMessage(&msg, &result)) return result;
  if (m_vBar.RelayMessage(&msg, &result)) return result;
  return CView::WindowProc(message, wParam, lParam);
}

int CDBScrollView::OnCreate(LPCREATESTRUCT cs) {
  if (CView::OnCreate(cs) == -1) return -1;
  m_hBar.Init(this, FALSE, SkinPathTable[kHLeft], SkinPathTable[kHLeftSel], SkinPathTable[kHRight],
              SkinPathTable[kHRightSel], SkinPathTable[kHBody], SkinPathTable[kHBodySel], SkinPathTable[kHGripper],
              TRUE);
  m_vBar.Init(this, TRUE, SkinPathTable[kVUp], SkinPathTable[kVUpSel], SkinPathTable[kVDown], SkinPathTable[kVDownSel],
              SkinPathTable[kVBody], SkinPathTable[kVBodySel], SkinPathTable[kVGripper], TRUE);
  return 0;
}

void CDBScrollView::OnSize(UINT type, int cx, int cy) {
  CView::OnSize(type, cx, cy);
  UpdateBars();
}

void CDBScrollView::OnHScroll(UINT code, UINT pos, CScrollBar* bar) {
  const MSG* m = GetCurrentMessage();
  if (bar && m && ReflectChildNotify(reinterpret_cast<CWnd*>(bar)->m_hWnd, WM_HSCROLL, m->wParam, m->lParam, nullptr))
    return;
  // The bitmap bars send no control (lParam 0), which is what GetScrollBarCtrl answers.
  if (bar != GetScrollBarCtrl(SB_HORZ)) return;
  OnScroll(ScrollCode(code, kNoScroll), ThumbPosition(m_hBar, code, pos), TRUE);
}

void CDBScrollView::OnVScroll(UINT code, UINT pos, CScrollBar* bar) {
  const MSG* m = GetCurrentMessage();
  if (bar && m && ReflectChildNotify(reinterpret_cast<CWnd*>(bar)->m_hWnd, WM_VSCROLL, m->wParam, m->lParam, nullptr))
    return;
  if (bar != GetScrollBarCtrl(SB_VERT)) return;
  OnScroll(ScrollCode(kNoScroll, code), ThumbPosition(m_vBar, code, pos), TRUE);
}

BOOL CDBScrollView::OnScroll(UINT scrollCode, UINT pos, BOOL doScroll) {
  int x = m_hBar.GetPos();
  int y = m_vBar.GetPos();
  long long newX = ScrollTarget(scrollCode & 0xFF, x, pos, m_sizeLineDev.cx, m_sizePageDev.cx);
  long long newY = ScrollTarget((scrollCode >> 8) & 0xFF, y, pos, m_sizeLineDev.cy, m_sizePageDev.cy);
  BOOL result = OnScrollBy(CSize(ClampToInt(newX - x), ClampToInt(newY - y)), doScroll);
  if (result && doScroll && m_hWnd) UpdateWindow();
  return result;
}

bool CDBScrollView::CanScroll(int which, const CBmpScrollBar& own, bool forWheel) const {
  CScrollBar* control = GetScrollBarCtrl(which);
  if (forWheel) return (control && reinterpret_cast<CWnd*>(control)->IsWindowEnabled()) || own.IsVisible();
  if (control) return reinterpret_cast<CWnd*>(control)->IsWindowEnabled();
  // A hidden bar keeps the range it had when last shown: the content fits that way, so nothing
  // scrolls (as a window without its scroll-bar style does not).
  return own.IsVisible();
}

BOOL CDBScrollView::OnScrollBy(CSize delta, BOOL doScroll) {
  if (!CanScroll(SB_VERT, m_vBar, false)) delta.cy = 0;
  if (!CanScroll(SB_HORZ, m_hBar, false)) delta.cx = 0;
  int origX = m_hBar.GetPos();
  int origY = m_vBar.GetPos();
  int x = MovedWithin(origX, delta.cx, ScrollLimit(m_hBar));
  int y = MovedWithin(origY, delta.cy, ScrollLimit(m_vBar));

  // Scrolling on past an edge: down at the bottom, up at the top. Only a vertical request that
  // moves counts, so a thumb held at an edge or a sideways scroll never turns the sub-page.
  if (g_edgeListener && delta.cy != 0) {
    int limit = GetVScrollLimit();
    CPoint logical = GetScrollPosition();
    CPoint before = GetDeviceScrollPosition();
    if (delta.cy > 0 && logical.y == limit)
      g_edgeListener->OnScrollAtBottom();
    else if (delta.cy < 0 && logical.y == 0)
      g_edgeListener->OnScrollAtTop();
    // The listener moved the view (another sub-page): the old request no longer applies.
    if (GetDeviceScrollPosition() != before) return TRUE;
  }

  if (x == origX && y == origY) return FALSE;
  if (doScroll) {
    if (m_hWnd) ScrollWindow(origX - x, origY - y);
    if (x != origX) m_hBar.SetPos(x, TRUE);
    if (y != origY) m_vBar.SetPos(y, TRUE);
  }
  return TRUE;
}

BOOL CDBScrollView::OnMouseWheel(UINT flags, short delta, CPoint screenPoint) {
  if (flags & (MK_SHIFT | MK_CONTROL)) return FALSE;
  return DoMouseWheel(flags, delta, screenPoint);
}

BOOL CDBScrollView::DoMouseWheel(UINT, short delta, CPoint) {
  bool vertical = CanScroll(SB_VERT, m_vBar, true);
  bool horizontal = CanScroll(SB_HORZ, m_hBar, true);
  if (!vertical && !horizontal) return FALSE;
  UINT lines = GetWheelScrollLines();
  int page = vertical ? m_sizePageDev.cy : m_sizePageDev.cx;
  int line = vertical ? m_sizeLineDev.cy : m_sizeLineDev.cx;
  long long distance;
  if (lines == WHEEL_PAGESCROLL) {
    // A page per notch, upward for a positive delta.
    distance = delta > 0 ? -page : page;
  } else {
    // k lines per notch (an upward notch gives a negative k), never more than a page either way.
    int k = MulDiv(-delta, static_cast<int>(std::min(lines, kMaxWheelLines)), static_cast<int>(WHEEL_DELTA));
    distance = std::clamp<long long>(static_cast<long long>(k) * line, -std::abs(page), std::abs(page));
  }
  CSize by = vertical ? CSize(0, static_cast<int>(distance)) : CSize(static_cast<int>(distance), 0);
  BOOL result = OnScrollBy(by, TRUE);
  if (result && m_hWnd) UpdateWindow();
  return result;
}
