/*
 * Draws and runs a scroll bar made of pictures in a strip outside the host window's client area,
 * at its right or bottom edge. The host feeds its messages to RelayMessage, which reserves the
 * strip, answers hit tests, paints, and passes mouse and timer messages to the press, move,
 * release and repeat handlers. Those notify the host with WM_VSCROLL or WM_HSCROLL, and the host
 * moves the bar with SetPos. All parts are computed afresh from ComputeLayout, in coordinates
 * relative to the host window's top left corner. Init must come first, because painting, showing
 * and relaying do nothing without a host.
 */
#include "bmp_scroll_bar.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr UINT kRepeatPeriodMs = 50;
// Ticks of the repeat timer before the first repetition: 8 x 50 ms = 400 ms after the press.
constexpr int kRepeatDelayTicks = 8;
// Thumb bodies are cut into three slices at these offsets along the bar.
constexpr int kThumbSlice1 = 2;
constexpr int kThumbSlice2 = 48;
// The gripper stays this far inside the thumb's edges.
constexpr int kGripperInset = 2;
constexpr int kDefaultArrowSize = 16;

// a / b, with 1.0 when both are 0. Both come from a range kept in order, so the ratio lies in
// [0, 1]; anything else (a bar whose members were set by hand) is held there too.
double Ratio(int a, int b) {
  // An empty range with an empty page thus gives a thumb that fills the track.
  if (a == 0 && b == 0) return 1.0;
  if (b == 0) return a > 0 ? 1.0 : 0.0;
  double r = static_cast<double>(a) / b;
  return std::clamp(r, 0.0, 1.0);
}

// Loads a bitmap file as it is named (no program-folder retry) into an empty CBitmap.
void LoadFile(CBitmap& bmp, const char* path) {
  if (!path) return;
  // A file that fails to load leaves the bitmap empty, and the drawing code copes with that.
  if (HBITMAP h = LoadImage(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE)) bmp.Attach(h);
}

}  // namespace

CBmpScrollBar::CBmpScrollBar() = default;

CBmpScrollBar::~CBmpScrollBar() = default;

void CBmpScrollBar::Init(CWnd* host, BOOL vertical, const char* arrow1, const char* arrow1Down, const char* arrow2,
                         const char* arrow2Down, const char* thumb, const char* thumbDown, const char* gripper,
                         BOOL show) {
  m_pHost = host;
  m_bVertical = vertical;
  // The ids differ by direction, so a vertical and a horizontal bar on one host do not take each
  // other's ticks.
  m_nTimerId = vertical ? 1001 : 1000;
  LoadFile(m_bmpArrow1, arrow1);
  LoadFile(m_bmpArrow1Down, arrow1Down);
  LoadFile(m_bmpArrow2, arrow2);
  LoadFile(m_bmpArrow2Down, arrow2Down);
  LoadFile(m_bmpGripper, gripper);
  if (thumb) m_thumb.Load(thumb, kThumbSlice1, kThumbSlice2, !vertical);
  if (thumbDown) m_thumbDown.Load(thumbDown, kThumbSlice1, kThumbSlice2, !vertical);
  BITMAP bm;
  // The first arrow's size stands for all arrows. In a vertical bar its width is the strip's
  // thickness and its height the arrow's length; in a horizontal bar it is the other way round.
  if (m_bmpArrow1.m_hObject && m_bmpArrow1.GetBitmap(&bm)) {
    m_cxArrow = bm.bmWidth;
    m_cyArrow = bm.bmHeight;
  } else {
    m_cxArrow = m_cyArrow = kDefaultArrowSize;
  }
  // The client rectangle has to be known before ShowBar, which may paint.
  UpdateClientRect();
  ShowBar(show);
}

// Stores the client rectangle in window coordinates, as the strip lies outside the client area.
// With the window at (100, 50) and the client origin at screen (104, 54), the stored corner is (4,
// 4).
void CBmpScrollBar::UpdateClientRect() {
  if (!m_pHost || !m_pHost->m_hWnd) return;
  CRect client, window;
  m_pHost->GetClientRect(&client);
  m_pHost->ClientToScreen(&client);
  m_pHost->GetWindowRect(&window);
  client.OffsetRect(-window.left, -window.top);
  m_rcClient = client;
}

int CBmpScrollBar::SetPos(int pos, BOOL redraw) {
  int old = m_nPos;
  // With range 0 to 100 and page 20, position 95 becomes 80, the last one that still shows a full
  // page. The lower bound is applied last, so it wins if the two conflict.
  m_nPos = std::max(std::min(pos, m_nMax - m_nPage), m_nMin);
  if (redraw) Paint();
  return old;
}

void CBmpScrollBar::SetRange(int min, int max, BOOL redraw) {
  if (min > max) return;
  BOOL visible = TRUE;
  m_nMin = min;
  m_nMax = max;
  // Going from 0..100 with page 20 to 0..15 cuts the page to 15 and hides the bar. The cut page is
  // kept, so a later wider range still has 15 until a new page is set.
  if (m_nPage >= max - min) {
    m_nPage = max - min;
    visible = FALSE;
  }
  if (m_nPos > max - m_nPage || m_nPos < min) {
    m_nPos = min;
    visible = FALSE;
  }
  if (visible != m_bVisible) ShowBar(visible);
  if (redraw) Paint();
}

BOOL CBmpScrollBar::GetScrollInfo(SCROLLINFO* info, UINT mask) const {
  if (!info) return FALSE;
  // The caller's mask is overwritten, and fields it does not select keep their old contents.
  info->fMask = mask;
  if (mask & SIF_RANGE) {
    info->nMin = m_nMin;
    info->nMax = m_nMax;
  }
  if (mask & SIF_PAGE) info->nPage = static_cast<UINT>(m_nPage);
  if (mask & SIF_POS) info->nPos = m_nPos;
  if (mask & SIF_TRACKPOS) info->nTrackPos = m_nTrackPos;
  return TRUE;
}

BOOL CBmpScrollBar::SetScrollInfo(const SCROLLINFO* info, BOOL redraw) {
  if (!info) return FALSE;
  BOOL visible = TRUE;
  if (info->fMask & SIF_RANGE) {
    m_nMin = info->nMin;
    // A reversed range collapses to nMin alone, unlike in SetRange, which ignores it.
    m_nMax = info->nMin > info->nMax ? info->nMin : info->nMax;
    // "At least": a page equal to the range hides the bar.
    if (m_nPage >= m_nMax - m_nMin) {
      m_nPage = m_nMax - m_nMin;
      visible = FALSE;
    }
    if (m_nPos > m_nMax - m_nPage || m_nPos < m_nMin) {
      m_nPos = m_nMin;
      visible = FALSE;
    }
  }
  if (info->fMask & SIF_PAGE) {
    // "More than": a page equal to the range alone keeps the bar.
    long long page = info->nPage;
    // The 64-bit comparison keeps a page above INT_MAX from turning negative; once cut to the
    // range it is converted back.
    long long range = static_cast<long long>(m_nMax) - m_nMin;
    if (page > range) {
      page = range;
      visible = FALSE;
    }
    m_nPage = static_cast<int>(page);
    // A grown page pulls the position back: range 0 to 100, position 90 and page 20 give 80.
    if (m_nPos > m_nMax - m_nPage) m_nPos = m_nMax - m_nPage;
  }
  // The position comes last, so it is limited by the range and page set in this same call.
  if (info->fMask & SIF_POS) m_nPos = std::max(std::min(info->nPos, m_nMax - m_nPage), m_nMin);
  if (visible != m_bVisible) ShowBar(visible);
  if (redraw) Paint();
  return TRUE;
}

void CBmpScrollBar::ShowBar(BOOL show) {
  if (!m_pHost) return;
  // Any non-zero value becomes TRUE, because the next test compares the two flags directly.
  show = show ? TRUE : FALSE;
  if (show == m_bVisible) return;
  // A hidden bar hears no more mouse messages: a press in progress ends here, so that the
  // capture and the repeat timer do not outlive it.
  if (!show && m_bTracking) EndTracking();
  // The flag is set before SetWindowPos, since the frame change sends WM_NCCALCSIZE at once and
  // RelayMessage decides by this flag whether to reserve the strip.
  m_bVisible = show;
  m_pHost->SetWindowPos(nullptr, 0, 0, 0, 0,
                        SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  if (show) Paint();
}

// ---- geometry ----------------------------------------------------------------------------------

CBmpScrollBar::Layout CBmpScrollBar::ComputeLayout() const {
  // Example: length 200 and arrows of 16 leave a track of 168. Range 0 to 100 with page 25 gives a
  // thumb of 42, if the minimum is no larger, and 126 of room. Position 30 of 75 then puts the
  // thumb at 126 * 0.4 = 50.
  Layout l{};
  int length = m_bVertical ? m_rcClient.Height() : m_rcClient.Width();
  int arrow = m_bVertical ? m_cyArrow : m_cxArrow;
  // On a short bar the arrows share the length: with 20 pixels and arrows of 16, each gets 10 and
  // the track is 0.
  l.arrow = arrow >= length / 2 ? length / 2 : arrow;
  l.track = std::max(0, length - 2 * l.arrow);
  // A track of the minimum thumb length or less has no thumb (its page areas are dead too).
  if (l.track <= m_nMinThumb) {
    l.thumb = 0;
  } else {
    l.thumb = static_cast<int>(Ratio(m_nPage, m_nMax - m_nMin) * l.track);
    if (l.thumb < m_nMinThumb) l.thumb = m_nMinThumb;
  }
  int room = std::max(0, l.track - l.thumb);
  // During a drag the thumb follows the pointer's offset, not m_nPos, so it moves smoothly even
  // where one position covers many pixels or the host answers late.
  if (m_bTracking && m_nPart == kPartThumb)
    l.offset = std::clamp(m_nDragOffset, 0, room);
  else
    l.offset = static_cast<int>(Ratio(m_nPos - m_nMin, m_nMax - m_nMin - m_nPage) * room);
  return l;
}

// Turns a stretch measured from the start of the bar into a rectangle in the strip, which begins
// just past the client edge.
CRect CBmpScrollBar::AlongBar(int from, int to) const {
  const CRect& c = m_rcClient;
  if (m_bVertical) return CRect(c.right, c.top + from, c.right + m_cxArrow, c.top + to);
  return CRect(c.left + from, c.bottom, c.left + to, c.bottom + m_cyArrow);
}

CRect CBmpScrollBar::GetStripRect() const {
  const CRect& c = m_rcClient;
  if (m_bVertical) return CRect(c.right, c.top, c.right + m_cxArrow, c.bottom);
  return CRect(c.left, c.bottom, c.right, c.bottom + m_cyArrow);
}

CRect CBmpScrollBar::GetArrowRect(int part) const {
  Layout l = ComputeLayout();
  int length = m_bVertical ? m_rcClient.Height() : m_rcClient.Width();
  // The second arrow is measured back from the end, so it stays at the edge whatever the track's
  // length.
  return part == kPartArrow1 ? AlongBar(0, l.arrow) : AlongBar(length - l.arrow, length);
}

CRect CBmpScrollBar::GetPageRect(int part) const {
  Layout l = ComputeLayout();
  if (part == kPartPageBefore) return AlongBar(l.arrow, l.arrow + l.offset);
  return AlongBar(l.arrow + l.offset + l.thumb, l.arrow + l.track);
}

CRect CBmpScrollBar::GetThumbRect() const {
  Layout l = ComputeLayout();
  return AlongBar(l.arrow + l.offset, l.arrow + l.offset + l.thumb);
}

// The corner lies past both client edges, where a vertical and a horizontal strip would meet. It
// is painted but is not part of GetStripRect, so clicks there miss the bar.
CRect CBmpScrollBar::GetCornerRect() const {
  return CRect(m_rcClient.right, m_rcClient.bottom, m_rcClient.right + m_cxArrow, m_rcClient.bottom + m_cyArrow);
}

// Takes a point in window coordinates. PtInRect leaves out the right and bottom edges, so a pixel
// on a border belongs to just one part.
int CBmpScrollBar::HitTest(CPoint p) const {
  Layout l = ComputeLayout();
  if (GetArrowRect(kPartArrow1).PtInRect(p)) return kPartArrow1;
  if (GetArrowRect(kPartArrow2).PtInRect(p)) return kPartArrow2;
  // A track of the minimum thumb length or less has no thumb and dead page areas.
  if (GetPageRect(kPartPageBefore).PtInRect(p)) return l.track > m_nMinThumb ? kPartPageBefore : kHitNone;
  if (GetPageRect(kPartPageAfter).PtInRect(p)) return l.track > m_nMinThumb ? kPartPageAfter : kHitNone;
  if (GetThumbRect().PtInRect(p)) return kHitThumb;
  return kHitNone;
}

CPoint CBmpScrollBar::ToWindow(POINT screen) const {
  CRect window;
  m_pHost->GetWindowRect(&window);
  return CPoint(screen.x - window.left, screen.y - window.top);
}

// ---- painting ----------------------------------------------------------------------------------

void CBmpScrollBar::Paint() {
  if (!m_pHost || !m_bVisible || !IsWindow(m_pHost->m_hWnd)) return;
  CWindowDC dc(m_pHost);
  PaintInto(&dc);
}

void CBmpScrollBar::PaintInto(CDC* dc) {
  // A part shows pressed while it is held and the pointer is over it; the thumb while dragged.
  auto pressed = [&](int part) {
    if (!m_bTracking || m_nPart != part) return FALSE;
    return part == kPartThumb ? TRUE : m_bShownDown;
  };
  DrawArrow(dc, kPartArrow1, pressed(kPartArrow1));
  DrawArrow(dc, kPartArrow2, pressed(kPartArrow2));
  for (int part : {kPartPageBefore, kPartPageAfter}) {
    CRect r = GetPageRect(part);
    if (!r.IsRectEmpty()) dc->FillSolidRect(&r, pressed(part) ? RGB(0, 0, 0) : m_crTrack);
  }
  CRect corner = GetCornerRect();
  dc->FillSolidRect(&corner, m_crTrack);
  // DrawThumb can leave the gripper cut out of the clip region, so anything painted after it would
  // skip that area.
  DrawThumb(dc, GetThumbRect(), pressed(kPartThumb));
}

void CBmpScrollBar::DrawArrow(CDC* dc, int part, BOOL pressed) {
  CRect r = GetArrowRect(part);
  if (r.IsRectEmpty()) return;
  CBitmap& bmp =
      part == kPartArrow1 ? (pressed ? m_bmpArrow1Down : m_bmpArrow1) : (pressed ? m_bmpArrow2Down : m_bmpArrow2);
  if (!bmp.m_hObject) {
    // A missing arrow picture leaves a plain face.
    dc->FillSolidRect(&r, GetSysColor(COLOR_BTNFACE));
    return;
  }
  CDC memory;
  memory.CreateCompatibleDC(dc);
  CBitmap* old = memory.SelectObject(&bmp);
  // The source is the full arrow size found in Init, so on a short bar the picture is squeezed,
  // not cropped.
  dc->StretchBlt(r.left, r.top, r.Width(), r.Height(), &memory, 0, 0, m_cxArrow, m_cyArrow, SRCCOPY);
  memory.SelectObject(old);
}

void CBmpScrollBar::DrawThumb(CDC* dc, const CRect& thumb, BOOL pressed) {
  if (thumb.IsRectEmpty()) return;
  BITMAP bm;
  if (m_bmpGripper.m_hObject && m_bmpGripper.GetBitmap(&bm)) {
    // Centres the gripper: 8 pixels in a thumb of 42 start 17 from its edge. A gripper larger than
    // the thumb starts outside it and is trimmed by the clip below.
    CRect grip(CPoint(thumb.left + (thumb.Width() - bm.bmWidth) / 2, thumb.top + (thumb.Height() - bm.bmHeight) / 2),
               CSize(bm.bmWidth, bm.bmHeight));
    CRect inner = thumb;
    inner.DeflateRect(kGripperInset, kGripperInset);
    // Deflating a thumb under 4 pixels turns the rectangle inside out, so it is made properly
    // empty before the intersection.
    if (inner.IsRectEmpty()) inner.SetRectEmpty();
    CRect clip = inner & grip;
    if (!clip.IsRectEmpty()) {
      CDC memory;
      memory.CreateCompatibleDC(dc);
      CBitmap* old = memory.SelectObject(&m_bmpGripper);
      CRgn region;
      region.CreateRectRgnIndirect(&clip);
      dc->SelectClipRgn(&region, RGN_AND);
      dc->BitBlt(grip.left, grip.top, grip.Width(), grip.Height(), &memory, 0, 0, SRCCOPY);
      // The clip is lifted again, as the body needs the area outside the gripper.
      dc->SelectClipRgn(nullptr);
      memory.SelectObject(old);
      // The body is drawn around the gripper, which stays visible.
      dc->ExcludeClipRect(&clip);
    }
  }
  (pressed ? m_thumbDown : m_thumb).Draw(dc, thumb.left, thumb.top, thumb.Width(), thumb.Height());
}

// ---- the mouse ---------------------------------------------------------------------------------

void CBmpScrollBar::Notify(UINT code, int pos, bool post) {
  UINT message = m_bVertical ? WM_VSCROLL : WM_HSCROLL;
  // Only 16 bits of the position fit in the message: 70000 arrives as 4464. The whole value can be
  // read with GetScrollInfo and SIF_TRACKPOS.
  WPARAM wParam = MAKEWPARAM(static_cast<int>(code), pos & 0xFFFF);
  if (post)
    m_pHost->PostMessage(message, wParam, 0);
  else
    m_pHost->SendMessage(message, wParam, 0);
}

void CBmpScrollBar::OnPress(CPoint p) {
  int hit = HitTest(p);
  // The handle is kept because sending the message below may destroy the host's window.
  HWND host = m_pHost->m_hWnd;
  // The part number itself is sent as the scroll code, so the part constants must stay consecutive
  // and equal to the SB_ values.
  if (hit >= kPartArrow1 && hit <= kPartPageAfter) {
    m_nPart = hit;
    m_bTracking = TRUE;
    m_bShownDown = TRUE;
    // Sent, not posted, so the host has already scrolled when the bar repaints.
    Notify(static_cast<UINT>(hit), 0, false);
    if (!IsWindow(host) || !m_bTracking) return;  // the host went away or hid the bar meanwhile
    Paint();
  } else if (hit == kHitThumb) {
    // The drag starts where the thumb stands, so the press itself does not move it.
    m_nDragOffset = ComputeLayout().offset;
    m_nTrackPos = m_nPos;
    CRect thumb = GetThumbRect();
    m_nPart = kPartThumb;
    m_bTracking = TRUE;
    // Remembers where in the thumb it was gripped, so that this point stays under the pointer
    // during the drag.
    m_ptGrab = CPoint(p.x - thumb.left, p.y - thumb.top);
    Paint();
  }
  if (!m_bTracking) return;
  // With the capture, moves and the release reach the host even when the pointer is outside its
  // window.
  m_pHost->SetCapture();
  if (m_nPart != kPartThumb) {
    m_pHost->SetTimer(m_nTimerId, kRepeatPeriodMs);
    m_nRepeatTicks = 0;
  }
}

void CBmpScrollBar::OnMove(CPoint p) {
  if (!m_bTracking) return;
  if (m_nPart != kPartThumb) {
    bool over = HitTest(p) == m_nPart;
    // Repaints only when the pointer crosses the part's border, not at each move.
    if (over != static_cast<bool>(m_bShownDown)) {
      m_bShownDown = over ? TRUE : FALSE;
      Paint();
    }
    return;
  }
  int arrow = ComputeLayout().arrow;
  // Undoes the layout sum: pointer at 120, client top 4, grip 10 and arrow 16 give an offset of
  // 90.
  int offset = m_bVertical ? p.y - m_rcClient.top - m_ptGrab.y - arrow : p.x - m_rcClient.left - m_ptGrab.x - arrow;
  int pos = PosFromOffset(offset);
  // The host answers with SetPos; the bar does not move its position itself.
  if (pos != m_nPos) {
    // Stored before the message goes out, so the host can ask for the full position while handling
    // it.
    m_nTrackPos = pos;
    Notify(SB_THUMBTRACK, pos, true);
  }
}

int CBmpScrollBar::PosFromOffset(int offset) {
  Layout l = ComputeLayout();
  int room = std::max(0, l.track - l.thumb);
  offset = std::clamp(offset, 0, room);
  // Must be set before Paint, because ComputeLayout takes the dragged thumb's place from it.
  m_nDragOffset = offset;
  // Computed in double, as the span of an extreme range does not fit in an int.
  double span = static_cast<double>(m_nMax) - m_nPage - m_nMin;
  // Rounds to the nearest position: offset 50 of 126 over a span of 75 gives 29.76, hence 30.
  double p = std::trunc(Ratio(offset, room) * span + 0.5);
  double target =
      std::clamp(static_cast<double>(m_nMin) + p, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX));
  int pos = std::max(std::min(static_cast<int>(target), m_nMax - m_nPage), m_nMin);
  // Paints even if the position stays the same, since the thumb may have moved by a few pixels.
  Paint();
  return pos;
}

void CBmpScrollBar::OnRelease() {
  if (!m_bTracking) return;
  // Nothing is sent: the last tracked position is the final one.
  EndTracking();
}

void CBmpScrollBar::EndTracking() {
  // A thumb drag started no timer, so there is none to stop.
  BOOL thumb = m_nPart == kPartThumb;
  // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once; with the flag still set,
  // that would enter this method again.
  m_bTracking = FALSE;
  m_bShownDown = FALSE;
  if (!m_pHost || !IsWindow(m_pHost->m_hWnd)) return;
  if (!thumb) m_pHost->KillTimer(m_nTimerId);
  if (::GetCapture() == m_pHost->m_hWnd) ReleaseCapture();
  // With the drag over, the thumb is drawn at the place that belongs to m_nPos.
  Paint();
}

void CBmpScrollBar::OnRepeatTick() {
  if (!m_bTracking) {
    m_pHost->KillTimer(m_nTimerId);
    return;
  }
  // A button released where the bar could not hear it ends the press.
  if (GetKeyState(VK_LBUTTON) >= 0) {
    EndTracking();
    return;
  }
  // The count is not reset after the delay, so from the eighth tick on each tick can repeat.
  if (++m_nRepeatTicks < kRepeatDelayTicks) return;
  CPoint cursor;
  GetCursorPos(&cursor);
  // The pointer is asked for directly, since a resting mouse sends no moves. Paging therefore
  // stops by itself once the thumb arrives under the pointer.
  bool over = HitTest(ToWindow(cursor)) == m_nPart;
  if (m_nPart == kPartArrow1 || m_nPart == kPartArrow2) {
    if (over) Notify(static_cast<UINT>(m_nPart), 0, true);
  } else if (m_nPart == kPartPageBefore || m_nPart == kPartPageAfter) {
    if (over) {
      Notify(static_cast<UINT>(m_nPart), 0, true);
    } else if (m_bShownDown) {
      m_bShownDown = FALSE;
      Paint();
    }
  }
}

// ---- message relay -----------------------------------------------------------------------------

BOOL CBmpScrollBar::RelayMessage(const MSG* msg, LRESULT* result) {
  // TRUE means the message is answered and the result filled in; FALSE leaves it to the host, even
  // when the bar has acted on it.
  if (!m_pHost || !msg || !IsWindow(m_pHost->m_hWnd)) return FALSE;
  LRESULT ignored = 0;
  if (!result) result = &ignored;
  switch (msg->message) {
    case WM_NCHITTEST: {
      if (!m_bVisible) return FALSE;
      // These macros keep the sign, which matters on monitors left of or above the main one.
      CPoint screen(GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam));
      CRect client;
      m_pHost->GetClientRect(&client);
      m_pHost->ClientToScreen(&client);
      if (client.PtInRect(screen)) {
        *result = HTCLIENT;
        return TRUE;
      }
      // Reporting a scroll bar here makes clicks on the strip arrive as the non-client button
      // messages handled below.
      if (GetStripRect().PtInRect(ToWindow(screen))) {
        *result = m_bVertical ? HTVSCROLL : HTHSCROLL;
        return TRUE;
      }
      return FALSE;
    }
    case WM_SETCURSOR: {
      if (!m_bVisible) return FALSE;
      CPoint cursor;
      GetCursorPos(&cursor);
      if (!GetStripRect().PtInRect(ToWindow(cursor))) return FALSE;
      SetCursor(LoadCursor(nullptr, IDC_ARROW));
      *result = TRUE;
      return TRUE;
    }
    case WM_NCLBUTTONDOWN:
    // The second click of a quick pair comes as a double click; counting it as a press keeps fast
    // clicking from losing steps.
    case WM_NCLBUTTONDBLCLK:
      // msg->pt is in screen coordinates for client and non-client messages alike, so one
      // conversion serves all the mouse cases.
      if (m_bVisible) OnPress(ToWindow(msg->pt));
      return FALSE;
    case WM_MOUSEMOVE:
      if (m_bVisible) OnMove(ToWindow(msg->pt));
      return FALSE;
    case WM_LBUTTONUP:
      if (m_bVisible) OnRelease();
      return FALSE;
    case WM_TIMER:
      if (m_bVisible && msg->wParam == m_nTimerId) OnRepeatTick();
      return FALSE;
    case WM_CAPTURECHANGED:
      // Another window took the mouse: the press ends, and with it the repeats.
      if (m_bTracking && reinterpret_cast<HWND>(msg->lParam) != m_pHost->m_hWnd) EndTracking();
      return FALSE;
    case WM_NCCALCSIZE: {
      // When wParam is FALSE, lParam points to a single RECT, which lies where rgrc[0] would, so
      // the same access fits both forms.
      auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(msg->lParam);
      if (!m_bVisible || !params) return FALSE;
      if (m_bVertical)
        params->rgrc[0].right -= m_cxArrow;
      else
        params->rgrc[0].bottom -= m_cyArrow;
      return FALSE;
    }
    // The strip hangs on the client edges, so the stored rectangle has to follow every size
    // change.
    case WM_SIZE: UpdateClientRect(); return FALSE;
    case WM_NCPAINT: Paint(); return FALSE;
    default: return FALSE;
  }
}
