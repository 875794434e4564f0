/*
 * Implements the geometry, text and id handling that the whiteboard shapes share. Bounds, hit
 * tests and moves are worked out from m_points; in eight-point shapes points 0 and 4 define the
 * box, and DeriveHandles recomputes the other six from them. Text stays in code page 936 and is
 * converted at the UTF-8 calls. GetInvalidRect keeps the bounds of its last call, so it has to run
 * after a change to cover both the old and the new place.
 */
#include "draw_obj.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "text_cp936.h"
#include "thread_util.h"
#include "win32_time.h"

CDrawObj::CDrawObj(DWORD id) : m_id(id) {}

CDrawObj::~CDrawObj() = default;

// Takes over type, look, text and points, but not the id, the creation state or the last reported
// bounds, which belong to this object.
void CDrawObj::CopyFrom(const CDrawObj& src) {
  if (&src == this) return;
  m_type = src.m_type;
  m_color = src.m_color;
  m_fillStyle = src.m_fillStyle;
  m_penStyle = src.m_penStyle;
  m_penWidth = src.m_penWidth;
  m_font = src.m_font;
  m_text = src.m_text;
  if (src.m_points.empty()) {
    m_points.clear();
    return;
  }
  // A polygon keeps room for its closing point.
  const size_t spare = GetType() == WBOBJ_POLY ? 1 : 0;
  AssignPoints(src.m_points.data(), src.m_points.size(), src.m_points.size() + spare);
}

// The lowest index wins where handles overlap. The box is half-open: a handle at x = 100 is hit
// from 95 to 104. The 64-bit sums keep p.x - 5 from overflowing at the ends of the range.
int CDrawObj::HitHandle(const WBPoint& pt) const {
  for (size_t i = 0; i < m_points.size(); ++i) {
    const WBPoint& p = m_points[i];
    if (int64_t{pt.x} >= int64_t{p.x} - 5 && int64_t{pt.x} < int64_t{p.x} + 5 &&
        int64_t{pt.y} >= int64_t{p.y} - 5 && int64_t{pt.y} < int64_t{p.y} + 5)
      return static_cast<int>(i);
  }
  return -1;
}

BOOL CDrawObj::IntersectsRect(const WBRect& rect) const {
  return ::IntersectsRect(GetBoundRect(), rect) ? TRUE : FALSE;
}

BOOL CDrawObj::ContainsPoint(const WBPoint& pt) const { return PtInRect(GetBoundRect(), pt) ? TRUE : FALSE; }

void CDrawObj::MoveHandle(int index, const WBPoint& offset) {
  if (index < 0 || static_cast<size_t>(index) >= m_points.size()) return;
  m_points[index] = OffsetPoint(m_points[index], offset);
}

void CDrawObj::Offset(const WBPoint& offset) {
  for (WBPoint& p : m_points) p = OffsetPoint(p, offset);
}

// The corners are stored as given, even when reversed; without memory the old points stay.
void CDrawObj::SetRect(const WBRect& rect) {
  WBPoint pts[8];
  pts[0] = {rect.left, rect.top};
  pts[4] = {rect.right, rect.bottom};
  if (!AssignPoints(pts, 8, 8)) return;
  DeriveHandles();
}

bool CDrawObj::SetText(std::string_view utf8) {
  std::string bytes;
  if (!Utf8ToCp936(utf8, bytes)) return false;
  return SetTextBytes(bytes);
}

bool CDrawObj::SetTextBytes(std::string_view cp936) {
  if (cp936.size() > 0xFFFF) return false;
  m_text.assign(cp936);
  return true;
}

std::string CDrawObj::GetText() const {
  std::string utf8;
  if (Cp936ToUtf8(m_text, utf8)) return utf8;
  // Not valid code page 936: show what converts, each unconvertible byte as '?'.
  utf8.clear();
  for (size_t i = 0; i < m_text.size();) {
    const unsigned char c = static_cast<unsigned char>(m_text[i]);
    // A lead byte takes the next byte with it; at the end of the text it is tried alone. When a
    // pair does not convert, only its first byte becomes '?' and the scan goes on at the second.
    const size_t n = (c >= 0x81 && c <= 0xFE && i + 1 < m_text.size()) ? 2 : 1;
    std::string piece;
    if (Cp936ToUtf8(std::string_view(m_text).substr(i, n), piece)) {
      utf8 += piece;
      i += n;
    } else {
      utf8 += '?';
      ++i;
    }
  }
  return utf8;
}

std::string CDrawObj::GetFaceName() const {
  return GetCp936Field(reinterpret_cast<const uint8_t*>(m_font.lfFaceName), sizeof m_font.lfFaceName);
}

bool CDrawObj::SetFaceName(std::string_view utf8) {
  // Filled apart from the font, so a name that does not convert or fit leaves the old one in
  // place.
  uint8_t field[sizeof m_font.lfFaceName];
  if (!PutCp936Field(field, sizeof field, utf8)) return false;
  std::memcpy(m_font.lfFaceName, field, sizeof field);
  return true;
}

int CDrawObj::GetHandleCursor(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= m_points.size()) return WBCUR_ARROW;
  return WBCUR_ARROW;
}

WBRect CDrawObj::GetInvalidRect() {
  // The bounds leave out the pen and the arrow head; the area repainted around them covers half
  // the pen width and, for an arrow, the head (20 times the width), or moving a wide pen or a short
  // arrow leaves parts of it behind.
  WBRect b = GetBoundRect();
  if (!IsRectEmpty(b)) {
    int64_t grow = m_penWidth / 2;
    // An arrow with pen width 3 grows by 1 + 60 = 61 on each side.
    if (m_type == WBOBJ_ARROW) grow += int64_t{20} * m_penWidth;
    b = InflateRect(b, grow, grow);
  }
  // The last bounds are joined in so that the place the shape has left is repainted too. What is
  // kept for the next call is b without the margin of 10, so the margin does not add up.
  const WBRect r = InflateRect(UnionRect(b, m_lastBounds), 10, 10);
  m_lastBounds = b;
  return r;
}

WBRect CDrawObj::GetBoundRect() const { return PointsBound(); }

void CDrawObj::DeriveHandles() {
  if (m_points.size() < 8) return;
  const int64_t left = m_points[0].x, top = m_points[0].y;
  const int64_t right = m_points[4].x, bottom = m_points[4].y;
  // Computed in 64 bits because right - left can exceed 32: from -2000000000 to 2000000000 the
  // middle is 0.
  const int32_t midX = Sat32((right - left) / 2 + left);
  const int32_t midY = Sat32((bottom - top) / 2 + top);
  const int32_t l = m_points[0].x, t = m_points[0].y, r = m_points[4].x, b = m_points[4].y;
  m_points[1] = {midX, t};
  m_points[2] = {r, t};
  m_points[3] = {r, midY};
  m_points[5] = {midX, b};
  m_points[6] = {l, b};
  m_points[7] = {l, midY};
}

WBRect CDrawObj::PointsBound() const {
  if (m_points.empty()) return {};
  WBRect r{m_points[0].x, m_points[0].y, m_points[0].x, m_points[0].y};
  for (const WBPoint& p : m_points) {
    r.left = std::min(r.left, p.x);
    r.top = std::min(r.top, p.y);
    r.right = std::max(r.right, p.x);
    r.bottom = std::max(r.bottom, p.y);
  }
  // The margin gives a single point or a level line an area, so GetInvalidRect does not take it
  // for empty.
  return InflateRect(r, 1, 1);
}

bool CDrawObj::AssignPoints(const WBPoint* pts, size_t count, size_t reserve) {
  try {
    // Built apart and swapped in last, so a failed allocation leaves the old points, and pts may
    // point into m_points itself.
    std::vector<WBPoint> fresh;
    fresh.reserve(std::max(count, reserve));
    fresh.assign(pts, pts + count);
    m_points.swap(fresh);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// ---- object ids ----

namespace {
std::atomic<DWORD (*)()> g_idTick{nullptr};
std::atomic<DWORD (*)()> g_idThread{nullptr};
std::atomic<DWORD> g_idCounter{0};
}  // namespace

void SetDrawObjIdSources(DWORD (*tick)(), DWORD (*threadId)()) {
  g_idTick.store(tick);
  g_idThread.store(threadId);
}

DWORD NewDrawObjId() {
  DWORD (*tick)() = g_idTick.load();
  DWORD (*thread)() = g_idThread.load();
  const DWORD t = tick ? tick() : GetTickCount();
  const DWORD tid = thread ? thread() : GetCurrentThreadId();
  // Tick 0x1000, thread 0x12 and counter 5 give 0x10001205. The shifts push out the tick's upper
  // 16 bits, so its part repeats after 65536 ticks; the counter tells apart ids made by one thread
  // within one tick.
  return (((t << 8) + tid) << 8) + g_idCounter.fetch_add(1);
}

int PenStyleFromCode(int code) {
  switch (code) {
    case 0: return PS_SOLID;
    case 1: return PS_DASH;
    case 2: return PS_DOT;
    case 3: return PS_DASHDOT;
    case 4: return PS_DASHDOTDOT;
    default: return -1;
  }
}

int HatchStyleFromCode(int code) {
  switch (code) {
    case 0: return HATCH_SOLID;
    case 1: return HS_BDIAGONAL;
    case 2: return HS_CROSS;
    case 3: return HS_DIAGCROSS;
    case 4: return HS_FDIAGONAL;
    case 5: return HS_HORIZONTAL;
    case 6: return HS_VERTICAL;
    default: return -1;
  }
}
