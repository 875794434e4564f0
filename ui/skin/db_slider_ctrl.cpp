/*
 * Draws a slider from bitmaps and turns mouse input into a position. The mouse handlers map a
 * coordinate through PosFromCoord into m_nPos, and painting maps m_nPos back through
 * GetThumbCenter, so both must agree on the channel rectangle and thumb size. m_nState picks the
 * thumb frame and also gates the mouse handlers, which ignore input in state 3. Hover and drag
 * both hold the mouse capture, so losing it ends either one in OnCaptureChanged. A drag runs from
 * StartDrag through track notices to EndDrag, which sends the closing pair.
 */
#include "db_slider_ctrl.h"

#include <algorithm>
#include <cmath>
#include <climits>

#include "memory_dc.h"

namespace {

const char* const kBackgroundPattern = "Skins\\Spliterbk.bmp";

// A floating-point value truncated toward zero into an int, saturated at the int limits.
int TruncateToInt(double v) {
  // NaN compares false with both limits, so without this test it would reach the cast, which is
  // undefined for values outside int.
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

}  // namespace

CDBSliderCtrl::CDBSliderCtrl() { ApplyDefaults(); }

CDBSliderCtrl::~CDBSliderCtrl() = default;

// Runs twice for a created slider: in the constructor, where there is no window and the state is
// 0, and again from OnCreate, where a disabled window starts in state 3. The second run discards a
// range or position set before creation.
void CDBSliderCtrl::ApplyDefaults() {
  m_nPos = 0;
  m_nMin = 0;
  m_nMax = 100;
  m_bDragging = FALSE;
  m_cxThumb = m_cyThumb = 0;
  HBITMAP pattern = LoadImage(nullptr, kBackgroundPattern, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
  m_brBack.DeleteObject();
  if (pattern) {
    CBitmap bmp;
    // The local bitmap owns the loaded handle and frees it at the end of the block. When loading
    // fails the brush stays empty, and OnPaint fills with the button-face colour instead.
    bmp.Attach(pattern);
    m_brBack.CreatePatternBrush(&bmp);
  }
  m_nState = m_hWnd && !IsWindowEnabled() ? 3 : 0;
}

int CDBSliderCtrl::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  ApplyDefaults();
  return 0;
}

BOOL CDBSliderCtrl::Create(const char* channelLeft, const char* channelRight, const char* thumbStrip,
                           const RECT& rect, CWnd* parent, UINT id, BOOL horizontal) {
  const char* cls = AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW, LoadCursor(nullptr, IDC_ARROW), nullptr, nullptr);
  if (!CWnd::Create(cls, nullptr, WS_CHILD | WS_VISIBLE, rect, parent, id)) return FALSE;
  m_bHorizontal = horizontal;
  // Loaded only once the window exists, because OnCreate runs ApplyDefaults, which zeroes the
  // thumb size.
  LoadThumbStrip(thumbStrip);
  m_channelLeft.Load(channelLeft, 10, 20, TRUE);
  m_channelRight.Load(channelRight, 10, 20, TRUE);
  return TRUE;
}

// Cuts the strip into four equal frames side by side, indexed by m_nState. The width is divided as
// an integer: a 47-pixel strip gives frames of 11 and leaves its last 3 columns unused.
void CDBSliderCtrl::LoadThumbStrip(const char* path) {
  HBITMAP loaded = path ? LoadImage(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE) : nullptr;
  for (CBitmap& b : m_bmpThumb) b.DeleteObject();
  m_cxThumb = m_cyThumb = 0;
  if (!loaded) return;  // an empty strip: a 0 x 0 thumb
  CBitmap strip;
  strip.Attach(loaded);
  BITMAP bm;
  if (!strip.GetBitmap(&bm)) return;
  m_cxThumb = bm.bmWidth / 4;
  m_cyThumb = bm.bmHeight;
  if (m_cxThumb < 1 || m_cyThumb < 1) return;
  CDC src, dst;
  src.CreateCompatibleDC(nullptr);
  dst.CreateCompatibleDC(nullptr);
  CBitmap* oldSrc = src.SelectObject(&strip);
  for (int i = 0; i < 4; ++i) {
    // Made compatible with src, which holds the strip; dst has only its initial monochrome bitmap
    // here, and would give monochrome frames.
    m_bmpThumb[i].CreateCompatibleBitmap(&src, m_cxThumb, m_cyThumb);
    CBitmap* old = dst.SelectObject(&m_bmpThumb[i]);
    dst.BitBlt(0, 0, m_cxThumb, m_cyThumb, &src, i * m_cxThumb, 0, SRCCOPY);
    dst.SelectObject(old);
  }
  src.SelectObject(oldSrc);
}

void CDBSliderCtrl::SetRange(int min, int max, BOOL redraw) {
  m_nMin = min;
  m_nMax = max;
  if (redraw && m_hWnd) Invalidate(TRUE);
}

void CDBSliderCtrl::GetRange(int& min, int& max) const {
  min = m_nMin;
  max = m_nMax;
}

void CDBSliderCtrl::SetPos(int pos) {
  m_nPos = pos;
  if (m_hWnd) Invalidate(TRUE);
}

void CDBSliderCtrl::SetPosNotify(int pos) {
  // The volume hot keys move the slider this way; the left panel does not repaint it on
  // SB_THUMBTRACK, so the thumb is repainted here.
  m_nPos = pos;
  if (m_hWnd) Invalidate(TRUE);
  Notify(SB_THUMBTRACK, pos, true);
}

// Ordering the ends first lets a reversed range work, since std::clamp needs its lower bound
// first: 100..0 becomes 0 and 100.
void CDBSliderCtrl::Clamp() {
  int lo = std::min(m_nMin, m_nMax), hi = std::max(m_nMin, m_nMax);
  m_nPos = std::clamp(m_nPos, lo, hi);
}

// Spans the whole client area along the slider and is centred across it at the left image's own
// thickness. In a 55 x 14 client, an image 6 high gives top (14 - 6) / 2 = 4 and bottom 10.
CRect CDBSliderCtrl::GetChannelRect() const {
  CRect c;
  if (m_hWnd) GetClientRect(&c);
  if (m_bHorizontal) {
    int h = m_channelLeft.GetHeight();
    int top = c.top + (c.Height() - h) / 2;
    return CRect(c.left, top, c.right, top + h);
  }
  int w = m_channelLeft.GetWidth();
  int left = c.left + (c.Width() - w) / 2;
  return CRect(left, c.top, left + w, c.bottom);
}

// The centre travels the channel length less one thumb. With a 55-pixel channel, an 11-pixel thumb
// and the range 0..100, position 50 gives 44 * 50 / 100 = 22, plus half a thumb, 5: centre 27.
CPoint CDBSliderCtrl::GetThumbCenter() const {
  CRect ch = GetChannelRect();
  int thumb = m_bHorizontal ? m_cxThumb : m_cyThumb;
  int start = m_bHorizontal ? ch.left : ch.top;
  int end = m_bHorizontal ? ch.right : ch.bottom;
  int length = end - start;
  long long range = static_cast<long long>(m_nMax) - m_nMin;
  // An empty range puts the thumb at the start (no division by zero).
  int offset = 0;
  if (range != 0) {
    // Widened to 64 bits because SetPos stores unclamped values. In a reversed range both
    // differences are negative, so the offset still runs forward: 100..0 at 75 gives 44 * -25 /
    // -100 = 11.
    long long product = static_cast<long long>(length - thumb) * (static_cast<long long>(m_nPos) - m_nMin);
    offset = TruncateToInt(static_cast<double>(product) / static_cast<double>(range));
  }
  long long along = static_cast<long long>(offset) + start + thumb / 2;
  // Raised to the first place, then lowered to the last, so the thumb stays inside the channel.
  along = std::max<long long>(along, start + thumb / 2);
  // The upper bound wins when the channel is shorter than the thumb: with 8 and 11 pixels the
  // centre is raised to 5, then lowered to 3.
  along = std::min<long long>(along, end - thumb / 2);
  int a = static_cast<int>(along);
  return m_bHorizontal ? CPoint(a, (ch.top + ch.bottom) / 2) : CPoint((ch.left + ch.right) / 2, a);
}

CRect CDBSliderCtrl::GetThumbRect() const {
  CPoint c = GetThumbCenter();
  int left = c.x - m_cxThumb / 2, top = c.y - m_cyThumb / 2;
  return CRect(left, top, left + m_cxThumb, top + m_cyThumb);
}

// The inverse of GetThumbCenter, where coord is the wanted thumb centre: in the same 55-pixel
// channel, 27 gives (27 - 5) / 44 * 100 = 50. Both directions truncate, so a round trip can lose a
// little: position 33 is drawn at 19, which reads back as 31.
int CDBSliderCtrl::PosFromCoord(int coord) const {
  CRect ch = GetChannelRect();
  int thumb = m_bHorizontal ? m_cxThumb : m_cyThumb;
  int start = m_bHorizontal ? ch.left : ch.top;
  int length = (m_bHorizontal ? ch.Width() : ch.Height()) - thumb;
  long long range = static_cast<long long>(m_nMax) - m_nMin;
  // A channel no longer than the thumb, or an empty range, stands for the minimum.
  double pos = m_nMin;
  if (length != 0 && range != 0)
    pos = m_nMin + (static_cast<double>(coord) - thumb / 2 - start) / length * static_cast<double>(range);
  int lo = std::min(m_nMin, m_nMax), hi = std::max(m_nMin, m_nMax);
  return std::clamp(TruncateToInt(pos), lo, hi);
}

void CDBSliderCtrl::Notify(UINT code, int pos, bool post) {
  CWnd* parent = GetParent();
  if (!parent) return;
  UINT message = m_bHorizontal ? WM_HSCROLL : WM_VSCROLL;
  // Only the low 16 bits fit in the message: 70000 arrives as 4464. A parent with a wider range
  // has to read GetPos.
  WPARAM wp = MAKEWPARAM(static_cast<int>(code), static_cast<int>(pos & 0xFFFF));
  LPARAM lp = reinterpret_cast<LPARAM>(m_hWnd);
  if (post) parent->PostMessage(message, wp, lp);
  else parent->SendMessage(message, wp, lp);
}

// Uses the current position, so it covers a change of state only. When the thumb moves, its old
// rectangle must be invalidated too.
void CDBSliderCtrl::InvalidateThumb() {
  CRect r = GetThumbRect();
  InvalidateRect(&r, FALSE);
}

// OnPaint covers the whole client area in one copy, so erasing first would only add flicker.
BOOL CDBSliderCtrl::OnEraseBkgnd(CDC*) { return TRUE; }

void CDBSliderCtrl::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  CRect thumb = GetThumbRect(), channel = GetChannelRect();
  CPoint centre = GetThumbCenter();
  CMemoryDC mem(client.Width(), client.Height());
  if (!mem.IsValid()) return;
  if (m_brBack.m_hObject) mem.FillRect(&client, &m_brBack);
  else mem.FillSolidRect(&client, GetSysColor(COLOR_BTNFACE));
  // The channel before the thumb's centre in one image, after it in the other.
  CRect before = channel, after = channel;
  if (m_bHorizontal) {
    before.right = centre.x;
    after.left = centre.x;
  } else {
    before.bottom = centre.y;
    after.top = centre.y;
  }
  // Clipping can only shrink the region, so it is restored before the second half is drawn. Both
  // images are drawn at the full channel size and cut by the clip, which keeps them from
  // stretching as the thumb moves.
  int saved = mem.SaveDC();
  mem.IntersectClipRect(&before);
  m_channelLeft.Draw(&mem, channel.left, channel.top, channel.Width(), channel.Height());
  mem.RestoreDC(saved);
  saved = mem.SaveDC();
  mem.IntersectClipRect(&after);
  m_channelRight.Draw(&mem, channel.left, channel.top, channel.Width(), channel.Height());
  mem.RestoreDC(saved);
  int state = std::clamp(m_nState, 0, 3);
  if (m_bmpThumb[state].m_hObject)
    mem.DrawState(thumb.TopLeft(), thumb.Size(), &m_bmpThumb[state], DST_BITMAP | DSS_NORMAL);
  dc.BitBlt(0, 0, client.Width(), client.Height(), &mem, 0, 0, SRCCOPY);
}

void CDBSliderCtrl::StartDrag(CPoint grab) {
  m_bDragging = TRUE;
  SetCapture();
  m_nState = 1;
  InvalidateThumb();
  m_ptGrab = grab;
}

void CDBSliderCtrl::OnLButtonDown(UINT flags, CPoint point) {
  // A click never takes the focus: the default handling is not run.
  if (m_nState == 3) return;
  CRect thumb = GetThumbRect();
  if (thumb.PtInRect(point)) {
    // Keeps the thumb from jumping to the pointer. Pressed at 30 on a thumb centred at 27, the
    // offset is 3; a move to 41 then counts as 38.
    CPoint c = GetThumbCenter();
    StartDrag(CPoint(point.x - c.x, point.y - c.y));
  } else if (GetChannelRect().PtInRect(point)) {
    InvalidateRect(&thumb, FALSE);  // the old thumb
    // The thumb jumps to the click and the drag starts there with no offset. The parent hears of
    // the new position at the next move or at the release.
    m_nPos = PosFromCoord(m_bHorizontal ? point.x : point.y);
    Clamp();
    Invalidate(TRUE);
    StartDrag(CPoint(0, 0));
  }
}

void CDBSliderCtrl::OnMouseMove(UINT flags, CPoint point) {
  if (m_nState == 3) return;
  if (m_bDragging) {
    if (!(flags & MK_LBUTTON)) {
      // The button went up where this window did not see it: the drag ends here, once.
      EndDrag(FALSE);
      return;
    }
    if (m_nState != 1) {
      SetCapture();
      m_nState = 1;
    }
    CPoint p(point.x - m_ptGrab.x, point.y - m_ptGrab.y);
    m_nPos = PosFromCoord(m_bHorizontal ? p.x : p.y);
    Clamp();
    Invalidate(TRUE);
    Notify(SB_THUMBTRACK, m_nPos);
    return;
  }
  BOOL over = GetThumbRect().PtInRect(point);
  if (over && m_nState != 2) {
    // Holding the capture while hovering lets the slider see the pointer leave the thumb even when
    // it lands outside the window.
    SetCapture();
    m_nState = 2;
    InvalidateThumb();
  } else if (!over && m_nState == 2) {
    // Cleared before the release, which calls OnCaptureChanged at once; that would otherwise
    // handle the end of the hover as well.
    m_nState = 0;
    if (GetCapture() == this) ReleaseCapture();
    InvalidateThumb();
  }
}

void CDBSliderCtrl::EndDrag(BOOL overThumb) {
  m_bDragging = FALSE;  // first, so that releasing the capture below does not end it again
  HWND self = m_hWnd;
  if (overThumb) {
    // The capture is kept here, because the hover state relies on it.
    m_nState = 2;
  } else {
    m_nState = 0;
    if (GetCapture() == this) ReleaseCapture();
  }
  InvalidateThumb();
  Notify(SB_THUMBPOSITION, m_nPos);
  // The parent's handler for the first notice may destroy the slider, so the test uses the handle
  // copied beforehand, not the member.
  if (IsWindow(self)) Notify(SB_ENDSCROLL, 0);
}

void CDBSliderCtrl::OnLButtonUp(UINT flags, CPoint point) {
  if (m_nState == 3 || !m_bDragging) return;
  EndDrag(GetThumbRect().PtInRect(point));
}

void CDBSliderCtrl::OnCaptureChanged(CWnd* wnd) {
  // A notice naming this window is no loss. StartDrag sets m_bDragging before SetCapture, so
  // without this test such a notice would end the drag being started.
  if (wnd == this) return;
  if (m_bDragging) {
    EndDrag(FALSE);
  } else if (m_nState == 2) {
    m_nState = 0;
    InvalidateThumb();
  }
}

void CDBSliderCtrl::OnEnable(BOOL enable) {
  CWnd::OnEnable(enable);
  // A drag in progress ends before the slider goes disabled.
  if (!enable && GetCapture() == this) ReleaseCapture();
  // Set last: releasing the capture can run OnCaptureChanged, which puts the state back to 0 and
  // would overwrite a 3.
  m_nState = enable ? 0 : 3;
}
