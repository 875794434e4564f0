/*
 * Keeps a total size and a scroll position and turns them into scroll bar state, scroll moves and
 * a shifted drawing origin. Size changes made through SetScrollSizes64 or SetScrollInfo lead to
 * UpdateBars, which picks the bar styles first and clamps the position to the client area left
 * afterwards. Bar messages, the mouse wheel and SIF_POS requests end in ScrollToPosition64, which
 * clamps, stores and repaints. The bars read their state through Metrics in units of m_barScale
 * pixels, and positions coming back from them are multiplied by the same scale.
 */
#include "ui_scrollview.h"

#include <algorithm>
#include <climits>

#include "ui_dc.h"

const SIZE CScrollView::sizeDefault = {0, 0};

namespace {
constexpr int kWheelLines = 3;  // lines per wheel notch
}

// The callback reads this object's fields when the bars call it, so they get the range, page and
// position as these stand at that moment.
CScrollView::CScrollView() : m_bars([this](CWnd*, bool vertical) { return Metrics(vertical); }) {}

CScrollView::~CScrollView() = default;

void CScrollView::SetScrollSizes(int mapMode, SIZE total, const SIZE& page, const SIZE& line) {
  (void)mapMode;  // MM_TEXT only: one unit is one pixel
  // A size counts as default only when both of its components are 0 or less. SetScrollSizes64 then
  // derives it from the total, now and on later calls.
  m_defaultPage = page.cx <= 0 && page.cy <= 0;
  m_defaultLine = line.cx <= 0 && line.cy <= 0;
  m_pageX = page.cx;
  m_pageY = page.cy;
  m_lineX = line.cx;
  m_lineY = line.cy;
  SetScrollSizes64(total.cx, total.cy);
}

void CScrollView::SetScrollSizes64(int64_t cx, int64_t cy) {
  m_totalX = std::max<int64_t>(0, cx);
  m_totalY = std::max<int64_t>(0, cy);
  // With both defaults, a total height of 2000 gives a page of 200 and a line of 20. A total of 50
  // gives a page of 5 and a line raised from 0 to 1.
  if (m_defaultPage) {
    m_pageX = m_totalX / 10;
    m_pageY = m_totalY / 10;
  }
  if (m_defaultLine) {
    m_lineX = std::max<int64_t>(1, m_pageX / 10);
    m_lineY = std::max<int64_t>(1, m_pageY / 10);
  }
  const int64_t largest = std::max(m_totalX, m_totalY);
  // Doubled until the larger total fits in 2^30 bar units, so both bars share one scale: a total
  // of 2^31 gives 2, and anything up to 2^30 keeps 1.
  m_barScale = 1;
  while (largest / m_barScale > (int64_t{1} << 30)) m_barScale *= 2;
  if (m_hWnd) UpdateBars();
}

CSize CScrollView::GetTotalSize() const {
  // Saturates at INT_MAX; GetTotalWidth and GetTotalHeight give the true size of a larger view.
  return CSize(static_cast<int>(std::min<int64_t>(m_totalX, INT_MAX)), static_cast<int>(std::min<int64_t>(m_totalY, INT_MAX)));
}

CPoint CScrollView::GetScrollPosition() const {
  return CPoint(static_cast<int>(std::min<int64_t>(m_posX, INT_MAX)), static_cast<int>(std::min<int64_t>(m_posY, INT_MAX)));
}

CSize CScrollView::GetFullClientSize() const {
  CRect client;
  GetClientRect(&client);
  const DWORD style = GetStyle();
  int w = client.Width(), h = client.Height();
  // A bar that shows has already been taken out of the client rect, so its thickness is added
  // back.
  if (style & WS_VSCROLL) w += GetSystemMetrics(SM_CXVSCROLL);
  if (style & WS_HSCROLL) h += GetSystemMetrics(SM_CYHSCROLL);
  return CSize(w, h);
}

int CScrollView::BarValue(int64_t v) const { return static_cast<int>(std::clamp<int64_t>(v / m_barScale, 0, INT_MAX)); }

NcScrollMetrics CScrollView::Metrics(bool vertical) const {
  CRect client;
  GetClientRect(&client);
  NcScrollMetrics m;
  m.range = BarValue(vertical ? m_totalY : m_totalX);
  m.page = BarValue(vertical ? client.Height() : client.Width());
  m.pos = BarValue(vertical ? m_posY : m_posX);
  return m;
}

void CScrollView::UpdateBars() {
  if (!m_hWnd || m_inUpdate) return;
  // Changing the frame can resize the client area and lead back here through OnSize. The flag
  // makes that nested call return at once, and the outer call goes on with the new client rect.
  m_inUpdate = true;
  // The choice depends on the whole client area only, so showing a bar never undoes itself.
  const CSize full = GetFullClientSize();
  const int vbar = GetSystemMetrics(SM_CXVSCROLL), hbar = GetSystemMetrics(SM_CYHSCROLL);
  bool needV = m_totalY > full.cy, needH = m_totalX > full.cx;
  // Each bar takes room from the other direction. With a 100 by 100 area, 17-pixel bars and a 95
  // by 200 view, the vertical bar is needed first, and as 95 > 83 the horizontal one follows.
  if (needV && !needH) needH = m_totalX > full.cx - vbar;
  if (needH && !needV) needV = m_totalY > full.cy - hbar;
  const DWORD style = GetStyle();
  const bool hasV = (style & WS_VSCROLL) != 0, hasH = (style & WS_HSCROLL) != 0;
  if (needV != hasV || needH != hasH) {
    const DWORD add = (needV && !hasV ? WS_VSCROLL : 0) | (needH && !hasH ? WS_HSCROLL : 0);
    const DWORD remove = (!needV && hasV ? WS_VSCROLL : 0) | (!needH && hasH ? WS_HSCROLL : 0);
    ModifyStyle(remove, add, SWP_FRAMECHANGED);
  }
  CRect client;
  // Read after the style change, because the clamp needs the client area that is left beside the
  // bars. A 500-pixel view in a 200-pixel client stops at 300, and a view that fits goes back to
  // 0.
  GetClientRect(&client);
  const int64_t x = std::clamp<int64_t>(m_posX, 0, std::max<int64_t>(0, m_totalX - client.Width()));
  const int64_t y = std::clamp<int64_t>(m_posY, 0, std::max<int64_t>(0, m_totalY - client.Height()));
  if (x != m_posX || y != m_posY) {
    m_posX = x;
    m_posY = y;
    Invalidate();
  }
  if (IsWindowVisible() && (GetStyle() & (WS_VSCROLL | WS_HSCROLL))) m_bars.PaintNonClient(this);
  m_inUpdate = false;
}

void CScrollView::ScrollToPosition(POINT pt) { ScrollToPosition64(pt.x, pt.y); }

void CScrollView::ScrollToPosition64(int64_t x, int64_t y) {
  CRect client;
  GetClientRect(&client);
  x = std::clamp<int64_t>(x, 0, std::max<int64_t>(0, m_totalX - client.Width()));
  y = std::clamp<int64_t>(y, 0, std::max<int64_t>(0, m_totalY - client.Height()));
  if (x == m_posX && y == m_posY) return;
  m_posX = x;
  m_posY = y;
  // Without a window the new position is still kept; only the repainting is skipped.
  if (!m_hWnd) return;
  Invalidate(FALSE);
  if (IsWindowVisible() && (GetStyle() & (WS_VSCROLL | WS_HSCROLL))) m_bars.PaintNonClient(this);
}

int CScrollView::SetScrollInfo(int bar, const SCROLLINFO* info, BOOL) {
  if (!info || (bar != SB_HORZ && bar != SB_VERT)) return 0;
  const bool vertical = bar == SB_VERT;
  if (info->fMask & SIF_RANGE) {
    // Both ends of the range are inclusive, so 0 to 99 at scale 1 means a total of 100. Widening
    // to 64 bits first keeps the difference and the scaling from overflowing an int.
    const int64_t total = (int64_t{info->nMax} - info->nMin + 1) * m_barScale;
    if (vertical) m_totalY = std::max<int64_t>(0, total);
    else m_totalX = std::max<int64_t>(0, total);
  }
  if (info->fMask & SIF_PAGE) {
    if (vertical) m_pageY = info->nPage;
    else m_pageX = info->nPage;
    // An explicit page ends the derived default, so a later SetScrollSizes64 does not overwrite
    // it.
    m_defaultPage = false;
  }
  // Handled after SIF_RANGE, so the position is clamped against the new total when both are given.
  if (info->fMask & SIF_POS) {
    const int64_t pos = int64_t{info->nPos} * m_barScale;
    if (vertical) ScrollToPosition64(m_posX, pos);
    else ScrollToPosition64(pos, m_posY);
  }
  UpdateBars();
  return GetScrollPos(bar);
}

BOOL CScrollView::GetScrollInfo(int bar, SCROLLINFO* info, UINT mask) const {
  if (!info || (bar != SB_HORZ && bar != SB_VERT)) return FALSE;
  const NcScrollMetrics m = Metrics(bar == SB_VERT);
  info->fMask = mask;
  if (mask & SIF_RANGE) {
    info->nMin = 0;
    // The inverse of the inclusive range in SetScrollInfo: 100 units are reported as 0 to 99, and
    // an empty view as 0 to 0.
    info->nMax = std::max(0, m.range - 1);
  }
  if (mask & SIF_PAGE) info->nPage = static_cast<UINT>(std::max(0, m.page));
  if (mask & SIF_POS) info->nPos = m.pos;
  if (mask & SIF_TRACKPOS) info->nTrackPos = m.pos;
  return TRUE;
}

int CScrollView::GetScrollPos(int bar) const { return BarValue(bar == SB_VERT ? m_posY : m_posX); }

void CScrollView::OnPrepareDC(CDC* dc, CPrintInfo* info) {
  CView::OnPrepareDC(dc, info);
  if (!dc) return;
  const CPoint pos = GetScrollPosition();
  dc->SetViewportOrg(-pos.x, -pos.y);
}

void CScrollView::OnSize(UINT type, int cx, int cy) {
  CView::OnSize(type, cx, cy);
  UpdateBars();
}

void CScrollView::OnScroll(bool vertical, UINT code, UINT pos) {
  CRect client;
  GetClientRect(&client);
  const int64_t cur = vertical ? m_posY : m_posX;
  const int64_t total = vertical ? m_totalY : m_totalX;
  const int64_t line = std::max<int64_t>(1, vertical ? m_lineY : m_lineX);
  int64_t page = vertical ? m_pageY : m_pageX;
  // A derived page is 0 for a total below 10; the client size then serves as the page.
  if (page <= 0) page = vertical ? client.Height() : client.Width();
  int64_t next = cur;
  switch (code) {
    case SB_LINEUP: next = cur - line; break;
    case SB_LINEDOWN: next = cur + line; break;
    case SB_PAGEUP: next = cur - page; break;
    case SB_PAGEDOWN: next = cur + page; break;
    case SB_THUMBTRACK: case SB_THUMBPOSITION: next = int64_t{pos} * m_barScale; break;
    case SB_TOP: next = 0; break;
    // This lies past the last valid position; ScrollToPosition64 cuts it back to the total minus
    // the client size.
    case SB_BOTTOM: next = total; break;
    default: return;
  }
  if (vertical) ScrollToPosition64(m_posX, next);
  else ScrollToPosition64(next, m_posY);
}

void CScrollView::OnHScroll(UINT code, UINT pos, CScrollBar*) { OnScroll(false, code, pos); }
void CScrollView::OnVScroll(UINT code, UINT pos, CScrollBar*) { OnScroll(true, code, pos); }

BOOL CScrollView::OnMouseWheel(UINT, short delta, CPoint) {
  const bool vertical = m_totalY > 0 && (GetStyle() & WS_VSCROLL);
  const bool horizontal = !vertical && (GetStyle() & WS_HSCROLL);
  if (!vertical && !horizontal) return FALSE;
  const int64_t line = std::max<int64_t>(1, vertical ? m_lineY : m_lineX);
  // Turning the wheel up gives a positive delta and must lower the position. One notch of 120 with
  // a line of 20 gives -120 * 3 * 20 / 120 = -60 pixels.
  const int64_t move = -int64_t{delta} * kWheelLines * line / static_cast<int>(WHEEL_DELTA);
  if (vertical) ScrollToPosition64(m_posX, m_posY + move);
  else ScrollToPosition64(m_posX + move, m_posY);
  return TRUE;
}

LRESULT CScrollView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  // The bars see each message first, and one they handle does not reach CView.
  if (m_bars.HandleMessage(this, message, wParam, lParam, &result)) return result;
  return CView::WindowProc(message, wParam, lParam);
}
