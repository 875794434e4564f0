/*
 * Draws scroll bars in a window's own non-client area and turns mouse input on them into
 * WM_VSCROLL or WM_HSCROLL sent to that same window, which does the scrolling. No position is
 * stored here: Bar works out the geometry afresh from the metrics callback for painting, hit
 * tests, timer ticks and drag steps, so the thumb follows whatever the window did with the last
 * message. Press starts either a thumb drag or a repeating arrow or page step; both take the
 * capture and last until ButtonUp or CaptureChanged clears the state. HandleMessage routes a
 * window's messages to these steps.
 */
#include "ui_nc_scrollbars.h"

#include <algorithm>

#include "ui_gdi.h"

namespace {

// The least thumb length in pixels, so that a huge range still leaves something to grab; a track
// shorter than this lowers the limit to its own length.
constexpr int kMinThumb = 8;
// A scroll-bar arrow or page area held down repeats: first after this delay, then at this period.
constexpr UINT_PTR kRepeatTimer = 0x4C56;
constexpr UINT kRepeatDelay = 350;
constexpr UINT kRepeatPeriod = 50;

}  // namespace

CRect CNcScrollBars::ClientInWindow(CWnd* w) {
  CRect wr, cr;
  w->GetWindowRect(&wr);
  w->GetClientRect(&cr);
  w->ClientToScreen(&cr);
  cr.OffsetRect(-wr.left, -wr.top);
  return cr;
}

// The bars lie just outside the client area, the vertical one from its right edge and the
// horizontal one from its bottom edge, so the window's non-client size must already leave room for
// them.
ScrollBarParts CNcScrollBars::Bar(CWnd* w, bool vertical) const {
  ScrollBarParts b;
  b.vertical = vertical;
  CRect cr = ClientInWindow(w);
  if (vertical) b.bar = CRect(cr.right, cr.top, cr.right + GetSystemMetrics(SM_CXVSCROLL), cr.bottom);
  else b.bar = CRect(cr.left, cr.bottom, cr.right, cr.bottom + GetSystemMetrics(SM_CYHSCROLL));
  NcScrollMetrics m = m_metrics(w, vertical);
  b.pos = m.pos;
  b.page = m.page;
  b.range = m.range;
  int thick = vertical ? b.bar.Width() : b.bar.Height();
  int length = vertical ? b.bar.Height() : b.bar.Width();
  // On a short bar the arrows share the length: with a thickness of 17 and a length of 20 each
  // gets 10 and the track is empty.
  int arrow = std::min(thick, length / 2);
  if (vertical) {
    b.arrow1 = CRect(b.bar.left, b.bar.top, b.bar.right, b.bar.top + arrow);
    b.arrow2 = CRect(b.bar.left, b.bar.bottom - arrow, b.bar.right, b.bar.bottom);
    b.track = CRect(b.bar.left, b.arrow1.bottom, b.bar.right, b.arrow2.top);
  } else {
    b.arrow1 = CRect(b.bar.left, b.bar.top, b.bar.left + arrow, b.bar.bottom);
    b.arrow2 = CRect(b.bar.right - arrow, b.bar.top, b.bar.right, b.bar.bottom);
    b.track = CRect(b.arrow1.right, b.bar.top, b.arrow2.left, b.bar.bottom);
  }
  int trackLength = vertical ? b.track.Height() : b.track.Width();
  // Without this the thumb stays an empty rectangle, which PaintBar and Press take to mean that
  // there is nothing to scroll.
  if (b.range > b.page && trackLength > 0) {
    // The thumb is to the track as the page is to the range: a track of 100 with page 10 and range
    // 50 gives 20. The lower limit is itself capped at the track length because std::clamp needs
    // its bounds in order.
    int thumb = std::clamp(MulDiv(trackLength, b.page, b.range), std::min(kMinThumb, trackLength), trackLength);
    // The last position is range - page, where the thumb touches the track's end: in the same
    // example position 20 of 40 puts it 40 into the 80 free pixels.
    int offset = MulDiv(trackLength - thumb, b.pos, std::max(1, b.range - b.page));
    if (vertical) b.thumb = CRect(b.track.left, b.track.top + offset, b.track.right, b.track.top + offset + thumb);
    else b.thumb = CRect(b.track.left + offset, b.track.top, b.track.left + offset + thumb, b.track.bottom);
  }
  return b;
}

void CNcScrollBars::PaintBar(CDC& dc, const ScrollBarParts& b) {
  dc.FillSolidRect(&b.track, GetSysColor(COLOR_SCROLLBAR));
  CRect a1 = b.arrow1, a2 = b.arrow2;
  dc.DrawFrameControl(&a1, DFC_SCROLL, b.vertical ? DFCS_SCROLLUP : DFCS_SCROLLLEFT);
  dc.DrawFrameControl(&a2, DFC_SCROLL, b.vertical ? DFCS_SCROLLDOWN : DFCS_SCROLLRIGHT);
  if (!b.thumb.IsRectEmpty()) {
    CRect t = b.thumb;
    dc.FillSolidRect(&t, GetSysColor(COLOR_BTNFACE));
    dc.DrawEdge(&t, EDGE_RAISED, BF_RECT);
  }
}

// The frame (border, client edge) and our scroll bars.
void CNcScrollBars::PaintNonClient(CWnd* w) const {
  CRect wr;
  w->GetWindowRect(&wr);
  CRect all(0, 0, wr.Width(), wr.Height());
  CRect cr = ClientInWindow(w);
  if (cr == all) return;
  DWORD style = w->GetStyle(), ex = w->GetExStyle();
  CWindowDC dc(w);
  // Keeps the fill and the edges below off the client area, which would otherwise be wiped at each
  // frame paint.
  dc.ExcludeClipRect(&cr);
  dc.FillSolidRect(&all, GetSysColor(COLOR_BTNFACE));
  // The sunken edge goes around the client area and its bars together, so the bars are added
  // before the edge is drawn.
  CRect inner = cr;
  if (style & WS_VSCROLL) inner.right += GetSystemMetrics(SM_CXVSCROLL);
  if (style & WS_HSCROLL) inner.bottom += GetSystemMetrics(SM_CYHSCROLL);
  if (style & (WS_THICKFRAME | WS_DLGFRAME)) {
    CRect e = all;
    dc.DrawEdge(&e, EDGE_RAISED, BF_RECT);
  } else if (style & WS_BORDER) {
    CBrush frame(GetSysColor(COLOR_WINDOWFRAME));
    dc.FrameRect(&all, &frame);
  }
  if (ex & WS_EX_CLIENTEDGE) {
    CRect e = inner;
    e.InflateRect(2, 2);
    dc.DrawEdge(&e, EDGE_SUNKEN, BF_RECT);
  }
  if (style & WS_VSCROLL) PaintBar(dc, Bar(w, true));
  if (style & WS_HSCROLL) PaintBar(dc, Bar(w, false));
}

void CNcScrollBars::Press(CWnd* w, bool vertical, CPoint screen) {
  CRect wr;
  w->GetWindowRect(&wr);
  CPoint p(screen.x - wr.left, screen.y - wr.top);
  ScrollBarParts b = Bar(w, vertical);
  UINT msg = vertical ? WM_VSCROLL : WM_HSCROLL;
  int along = vertical ? p.y : p.x;
  int thumbStart = vertical ? b.thumb.top : b.thumb.left;
  int thumbEnd = vertical ? b.thumb.bottom : b.thumb.right;
  UINT code;
  // The vertical codes serve both bars, since SB_LINELEFT, SB_PAGELEFT and their opposites have
  // the same values.
  if (b.arrow1.PtInRect(p)) code = SB_LINEUP;
  else if (b.arrow2.PtInRect(p)) code = SB_LINEDOWN;
  else if (b.thumb.IsRectEmpty()) return;
  else if (along < thumbStart) code = SB_PAGEUP;
  else if (along >= thumbEnd) code = SB_PAGEDOWN;
  else {
    m_drag = vertical ? 1 : 2;
    // Where in the thumb it was grabbed; DragPosition subtracts it so that the thumb does not jump
    // to the pointer.
    m_dragGrab = along - thumbStart;
    w->SetCapture();
    return;
  }
  HWND h = w->m_hWnd;
  w->SendMessage(msg, MAKEWPARAM(static_cast<int>(code), 0), 0);
  // The handler of the scroll message may destroy the window, so the handle was saved before the
  // send and is tested before w is used again.
  if (!IsWindow(h)) return;
  // Held down, the part repeats until the button goes up (SB_ENDSCROLL then).
  m_repeatBar = vertical ? 1 : 2;
  m_repeatCode = code;
  w->SetCapture();
  w->SetTimer(kRepeatTimer, kRepeatDelay);
}

// Whether the pointer is still where the held part acts: on the arrow, or on the page area
// beyond the thumb (which moves towards the pointer and stops there).
bool CNcScrollBars::StillOnPart(CWnd* w) const {
  bool vertical = m_repeatBar == 1;
  ScrollBarParts b = Bar(w, vertical);
  CRect wr;
  w->GetWindowRect(&wr);
  CPoint p;
  GetCursorPos(&p);
  p.Offset(-wr.left, -wr.top);
  int along = vertical ? p.y : p.x;
  switch (m_repeatCode) {
    case SB_LINEUP: return b.arrow1.PtInRect(p) != FALSE;
    case SB_LINEDOWN: return b.arrow2.PtInRect(p) != FALSE;
    case SB_PAGEUP: return b.track.PtInRect(p) && along < (vertical ? b.thumb.top : b.thumb.left);
    case SB_PAGEDOWN: return b.track.PtInRect(p) && along >= (vertical ? b.thumb.bottom : b.thumb.right);
    default: return false;
  }
}

bool CNcScrollBars::Timer(CWnd* w, WPARAM id) {
  if (id != kRepeatTimer) return false;
  if (!m_repeatBar) {
    w->KillTimer(kRepeatTimer);
    return true;
  }
  // Setting the same timer id again replaces the long first delay with the short period.
  w->SetTimer(kRepeatTimer, kRepeatPeriod);
  // Off the part the timer keeps running without scrolling, so the steps resume when the pointer
  // comes back.
  if (!StillOnPart(w)) return true;
  w->SendMessage(m_repeatBar == 1 ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(static_cast<int>(m_repeatCode), 0), 0);
  return true;
}

void CNcScrollBars::StopRepeat(CWnd* w) {
  if (!m_repeatBar) return;
  m_repeatBar = 0;
  w->KillTimer(kRepeatTimer);
}

// The reverse of the thumb offset in Bar: with 80 free pixels and range - page of 40, an offset of
// 40 gives position 20. Pointers beyond the track are clamped to its ends, and a track with no
// free length gives 0.
int CNcScrollBars::DragPosition(CWnd* w, CPoint client) const {
  bool vertical = m_drag == 1;
  ScrollBarParts b = Bar(w, vertical);
  CRect cr = ClientInWindow(w);
  int along = vertical ? client.y + cr.top : client.x + cr.left;
  int trackStart = vertical ? b.track.top : b.track.left;
  int trackLength = vertical ? b.track.Height() : b.track.Width();
  int thumb = vertical ? b.thumb.Height() : b.thumb.Width();
  int free = trackLength - thumb;
  if (free <= 0) return 0;
  int offset = std::clamp(along - m_dragGrab - trackStart, 0, free);
  return MulDiv(offset, std::max(0, b.range - b.page), free);
}

void CNcScrollBars::MouseMove(CWnd* w, CPoint client) {
  if (!m_drag) return;
  int pos = DragPosition(w, client);
  w->SendMessage(m_drag == 1 ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(static_cast<int>(SB_THUMBTRACK), pos), 0);
}

bool CNcScrollBars::ButtonUp(CWnd* w, CPoint p) {
  HWND h = w->m_hWnd;
  if (m_repeatBar) {
    UINT msg = m_repeatBar == 1 ? WM_VSCROLL : WM_HSCROLL;
    StopRepeat(w);
    if (GetCapture() == h) ReleaseCapture();
    if (IsWindow(h)) w->SendMessage(msg, MAKEWPARAM(static_cast<int>(SB_ENDSCROLL), 0), 0);
    return true;
  }
  if (m_drag) {
    // The position and the message are taken while m_drag still tells which bar is dragged. It is
    // cleared before the capture is released, so CaptureChanged finds no drag left to end.
    int pos = DragPosition(w, p);
    UINT msg = m_drag == 1 ? WM_VSCROLL : WM_HSCROLL;
    m_drag = 0;
    if (GetCapture() == h) ReleaseCapture();
    if (!IsWindow(h)) return true;
    w->SendMessage(msg, MAKEWPARAM(static_cast<int>(SB_THUMBPOSITION), pos), 0);
    if (IsWindow(h)) w->SendMessage(msg, MAKEWPARAM(static_cast<int>(SB_ENDSCROLL), 0), 0);
    return true;
  }
  return false;
}

void CNcScrollBars::CaptureChanged(CWnd* w) {
  m_drag = 0;
  StopRepeat(w);
}

// Results may lie outside the list: SB_LINEUP at top 0 gives -1, and SB_BOTTOM gives count, one
// past the last row.
std::optional<int> RowForScrollCode(UINT code, UINT pos, int top, int page, int count) {
  switch (code) {
    case SB_LINEUP: return top - 1;
    case SB_LINEDOWN: return top + 1;
    case SB_PAGEUP: return top - page;
    case SB_PAGEDOWN: return top + page;
    case SB_THUMBTRACK: case SB_THUMBPOSITION: return static_cast<int>(pos);
    case SB_TOP: return 0;
    case SB_BOTTOM: return count;
    default: return std::nullopt;
  }
}

bool CNcScrollBars::HandleMessage(CWnd* w, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  *result = 0;
  // Screen coordinates for the non-client button messages, client coordinates for WM_MOUSEMOVE and
  // WM_LBUTTONUP; Press and DragPosition each convert their own kind to window coordinates.
  const CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
  switch (message) {
    case WM_NCPAINT:
      if (!(w->GetStyle() & (WS_VSCROLL | WS_HSCROLL))) return false;
      PaintNonClient(w);
      return true;
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
      if (wParam != static_cast<WPARAM>(HTVSCROLL) && wParam != static_cast<WPARAM>(HTHSCROLL)) return false;
      Press(w, wParam == static_cast<WPARAM>(HTVSCROLL), point);
      return true;
    case WM_LBUTTONUP:
      return ButtonUp(w, point);
    case WM_MOUSEMOVE:
      // A held arrow or page area also swallows the moves, though MouseMove acts only on a drag.
      if (!Busy()) return false;
      MouseMove(w, point);
      return true;
    case WM_TIMER:
      return Timer(w, wParam);
    case WM_CAPTURECHANGED:
      CaptureChanged(w);
      return false;
    default:
      return false;
  }
}
