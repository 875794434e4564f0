/*
 * Gives each family of whiteboard shapes its hit test, its creation by mouse and its blob format.
 * Lines hold two points, boxed shapes eight with the corners at 0 and 4, and point lists as many
 * as were drawn. A button press places the first points and sets m_creating, moves drag or add
 * points, and a release or, for corner lists, a right click ends the creation. SetData and GetData
 * mirror each other byte for byte, so an offset changed in one must change in the other.
 */
#include "draw_obj_kinds.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "wb_bytes.h"
#include "wb_hit_test.h"

namespace {

void PutPoint(uint8_t* p, const WBPoint& pt) {
  PutI32(p, pt.x);
  PutI32(p + 4, pt.y);
}
WBPoint ReadPoint(const uint8_t* p) { return {GetI32(p), GetI32(p + 4)}; }
WBRect ReadRect(const uint8_t* p) { return {GetI32(p), GetI32(p + 4), GetI32(p + 8), GetI32(p + 12)}; }

// Written field by field so that struct padding cannot change the 60 bytes: five 32-bit numbers,
// eight single bytes from 20 and the face name from 28.
void PutLogFont(uint8_t* p, const WBLogFont& f) {
  PutI32(p + 0, f.lfHeight);
  PutI32(p + 4, f.lfWidth);
  PutI32(p + 8, f.lfEscapement);
  PutI32(p + 12, f.lfOrientation);
  PutI32(p + 16, f.lfWeight);
  p[20] = f.lfItalic;
  p[21] = f.lfUnderline;
  p[22] = f.lfStrikeOut;
  p[23] = f.lfCharSet;
  p[24] = f.lfOutPrecision;
  p[25] = f.lfClipPrecision;
  p[26] = f.lfQuality;
  p[27] = f.lfPitchAndFamily;
  std::memcpy(p + 28, f.lfFaceName, sizeof f.lfFaceName);
}
static_assert(28 + sizeof(WBLogFont::lfFaceName) == kLogFontBytes);

WBLogFont ReadLogFont(const uint8_t* p) {
  WBLogFont f;
  f.lfHeight = GetI32(p + 0);
  f.lfWidth = GetI32(p + 4);
  f.lfEscapement = GetI32(p + 8);
  f.lfOrientation = GetI32(p + 12);
  f.lfWeight = GetI32(p + 16);
  f.lfItalic = p[20];
  f.lfUnderline = p[21];
  f.lfStrikeOut = p[22];
  f.lfCharSet = p[23];
  f.lfOutPrecision = p[24];
  f.lfClipPrecision = p[25];
  f.lfQuality = p[26];
  f.lfPitchAndFamily = p[27];
  std::memcpy(f.lfFaceName, p + 28, sizeof f.lfFaceName);
  f.lfFaceName[sizeof f.lfFaceName - 1] = '\0';  // a face name from outside always ends
  return f;
}

// The common start of every writer: the size for length 0, else 0 unless the buffer holds it and
// the object has points.
bool CanWrite(const BYTE* buffer, uint32_t length, uint32_t size, uint32_t count) {
  // A buffer longer than needed is accepted; the writers return the bytes they used.
  return buffer != nullptr && length >= size && count > 0;
}

}  // namespace

// ---- line and arrow ----

BOOL CLineFamilyObj::IntersectsRect(const WBRect& rect) const {
  if (m_points.size() < 2) return FALSE;
  return LineHitsRect(rect, m_points[0], m_points[1], m_penWidth);
}

BOOL CLineFamilyObj::ContainsPoint(const WBPoint& pt) const {
  if (m_points.size() < 2) return FALSE;
  // The click becomes a square reaching 1 to each side, tested against the segment and its pen
  // width instead of the bounding box. Sat32 holds the edges within 32 bits for a click at the end
  // of the range.
  const WBRect r{Sat32(int64_t{pt.x} - 1), Sat32(int64_t{pt.y} - 1), Sat32(int64_t{pt.x} + 1),
                 Sat32(int64_t{pt.y} + 1)};
  return LineHitsRect(r, m_points[0], m_points[1], m_penWidth);
}

int CLineFamilyObj::CreateLButtonDown(const WBPoint& pt) {
  // Only an object without points starts a line; further presses change nothing. Both ends begin
  // at the pressed point, so the moves need to replace point 1 only.
  if (m_points.empty() && !m_creating) {
    const WBPoint pts[2] = {pt, pt};
    if (!AssignPoints(pts, 2, 2)) return CREATE_CANCEL;
    m_creating = 1;
  }
  return CREATE_CONTINUE;
}

int CLineFamilyObj::CreateMouseMove(const WBPoint& pt) {
  if (!m_creating || m_points.size() < 2) return CREATE_CANCEL;
  m_points[1] = pt;
  return CREATE_CONTINUE;
}

int CLineFamilyObj::CreateLButtonUp(const WBPoint& pt) {
  if (!m_creating || m_points.size() < 2) return CREATE_CANCEL;
  // The release sets the final end itself, as no move need have come from that spot. With
  // m_creating cleared, later moves and releases return CREATE_CANCEL.
  m_points[1] = pt;
  m_creating = 0;
  return CREATE_DONE;
}

void CLineFamilyObj::SetData(const BYTE* data, uint32_t length) {
  if (data == nullptr || length != kLineBlobSize) return;
  // Layout: colour at 0, pen style at 4, pen width at 5, start at 6, end at 14, 22 bytes in all.
  const WBPoint pts[2] = {ReadPoint(data + 6), ReadPoint(data + 14)};
  m_color = GetU32(data);
  m_penStyle = data[4];
  m_penWidth = data[5];
  AssignPoints(pts, 2, 2);
}

uint32_t CLineFamilyObj::GetData(BYTE* buffer, uint32_t length) const {
  if (length == 0) return kLineBlobSize;
  if (!CanWrite(buffer, length, kLineBlobSize, GetPointCount()) || m_points.size() < 2) return 0;
  PutU32(buffer, m_color);
  buffer[4] = m_penStyle;
  buffer[5] = m_penWidth;
  PutPoint(buffer + 6, m_points[0]);
  PutPoint(buffer + 14, m_points[1]);
  return kLineBlobSize;
}

int CLineFamilyObj::GetHandleCursor(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= m_points.size()) return WBCUR_ARROW;
  return WBCUR_SIZENWSE;
}

CLineObj::CLineObj(DWORD id) : CLineFamilyObj(id) { m_type = WBOBJ_LINE; }
CArrowObj::CArrowObj(DWORD id) : CLineFamilyObj(id) { m_type = WBOBJ_ARROW; }

// Finds the two rear corners of the head, each `length` away from the end and turned by kDelta
// (about 11.25 degrees) to one side of the line. From (0, 0) to (100, 0) with length 20 they are
// (81, 3) and (81, -3), since 19.6 and 3.9 are cut to whole numbers. Equal ends have no direction
// and give false.
bool CArrowObj::ComputeHead(const WBPoint& start, const WBPoint& end, int64_t length, WBPoint& p1, WBPoint& p2) {
  if (start == end) return false;
  const double dy = static_cast<double>(int64_t{end.y} - start.y);
  const double dx = static_cast<double>(int64_t{end.x} - start.x);
  // A vertical line has no quotient dy / dx, so its angle is set directly.
  const double a = dx == 0.0 ? (dy > 0 ? M_PI / 2 : -M_PI / 2) : std::atan(dy / dx);
  constexpr double kDelta = 0.1963495375;
  const double len = static_cast<double>(length);
  auto trunc = [](double v) -> int64_t {
    // Casting a double beyond the 64-bit range is undefined. The limit also leaves room to add a
    // coordinate before Sat32 cuts the result to 32 bits.
    return static_cast<int64_t>(std::clamp(v, -4.0e18, 4.0e18));
  };
  if (end.x >= start.x) {
    p1 = {Sat32(end.x - trunc(std::cos(a - kDelta) * len)), Sat32(end.y - trunc(std::sin(a - kDelta) * len))};
    p2 = {Sat32(end.x - trunc(std::cos(a + kDelta) * len)), Sat32(end.y - trunc(std::sin(a + kDelta) * len))};
  } else {
    // atan cannot tell left from right. For a line pointing left the angle is mirrored and x is
    // added instead of subtracted: (100, 0) to (0, 0) with length 20 gives (19, 3) and (19, -3).
    const double b = -a;
    p1 = {Sat32(end.x + trunc(std::cos(b - kDelta) * len)), Sat32(end.y - trunc(std::sin(b - kDelta) * len))};
    p2 = {Sat32(end.x + trunc(std::cos(b + kDelta) * len)), Sat32(end.y - trunc(std::sin(b + kDelta) * len))};
  }
  return true;
}

// ---- rectangle family ----

WBRect CRectFamilyObj::StoredRect() const {
  // Reads point 4 unchecked, so the caller must make sure of the eight points. Normalised because
  // point 4 may lie left of or above point 0 during a drag.
  return NormalizeRect({m_points[0].x, m_points[0].y, m_points[4].x, m_points[4].y});
}

WBRect CRectFamilyObj::GetBoundRect() const {
  if (m_points.size() < 8) return PointsBound();
  return InflateRect(StoredRect(), 1, 1);
}

void CRectFamilyObj::MoveHandle(int index, const WBPoint& offset) {
  if (index < 0 || static_cast<size_t>(index) >= m_points.size()) return;
  m_points[index] = OffsetPoint(m_points[index], offset);
  if (m_points.size() < 8) return;
  WBPoint& p0 = m_points[0];
  WBPoint& p4 = m_points[4];
  const WBPoint& h = m_points[index];
  // A dragged handle passes its free coordinates to the corners: an edge handle one, handles 2 and
  // 6 one to each corner; 0 and 4 are the corners themselves. In the box (0, 0)-(100, 50), moving
  // handle 2 by (10, -5) sets p0.y = -5 and p4.x = 110. The corners may cross and are not put in
  // order here.
  switch (index) {
    case 1: p0.y = h.y; break;
    case 2: p0.y = h.y; p4.x = h.x; break;
    case 3: p4.x = h.x; break;
    case 5: p4.y = h.y; break;
    case 6: p0.x = h.x; p4.y = h.y; break;
    case 7: p0.x = h.x; break;
    default: break;
  }
  DeriveHandles();
}

int CRectFamilyObj::CreateLButtonDown(const WBPoint& pt) {
  if (m_points.empty() && !m_creating) {
    WBPoint pts[8];
    std::fill(pts, pts + 8, pt);
    if (!AssignPoints(pts, 8, 8)) return CREATE_CANCEL;
    m_creating = 1;
  }
  return CREATE_CONTINUE;
}

int CRectFamilyObj::CreateMouseMove(const WBPoint& pt) {
  if (!m_creating || m_points.size() < 8) return CREATE_CANCEL;
  // Only the corner follows the mouse; points 1-3 and 5-7 keep the pressed position until the
  // release derives them.
  m_points[4] = pt;
  return CREATE_CONTINUE;
}

int CRectFamilyObj::CreateLButtonUp(const WBPoint& pt) {
  if (!m_creating || m_points.size() < 8) return CREATE_CANCEL;
  const WBPoint p0 = m_points[0];
  // Puts the corners in order whichever way the drag went: from (50, 40) to (10, 90) gives point 0
  // = (10, 40) and point 4 = (50, 90).
  m_points[0] = {std::min(p0.x, pt.x), std::min(p0.y, pt.y)};
  m_points[4] = {std::max(p0.x, pt.x), std::max(p0.y, pt.y)};
  DeriveHandles();
  m_creating = 0;
  return CREATE_DONE;
}

void CRectFamilyObj::SetData(const BYTE* data, uint32_t length) {
  if (data == nullptr) return;
  // Outlines carry pen style and width with the corners from byte 6; filled shapes carry one fill
  // code with the corners from byte 5. Normalising means that a box written with crossed corners
  // is read back upright.
  switch (m_type) {
    case WBOBJ_RECT: case WBOBJ_ROUNDRECT: case WBOBJ_ELLIPSE:
      if (length != kOutlineRectBlobSize) return;
      m_color = GetU32(data);
      m_penStyle = data[4];
      m_penWidth = data[5];
      SetRect(NormalizeRect(ReadRect(data + 6)));
      return;
    case WBOBJ_RECTFILL: case WBOBJ_ROUNDRECTFILL: case WBOBJ_ELLIPSEFILL:
      if (length != kFilledRectBlobSize) return;
      m_color = GetU32(data);
      m_fillStyle = data[4];
      SetRect(NormalizeRect(ReadRect(data + 5)));
      return;
    default:
      return;
  }
}

uint32_t CRectFamilyObj::GetData(BYTE* buffer, uint32_t length) const {
  uint32_t size = 0;
  switch (m_type) {
    case WBOBJ_RECT: case WBOBJ_ROUNDRECT: case WBOBJ_ELLIPSE: size = kOutlineRectBlobSize; break;
    case WBOBJ_RECTFILL: case WBOBJ_ROUNDRECTFILL: case WBOBJ_ELLIPSEFILL: size = kFilledRectBlobSize; break;
    default: return 0;
  }
  if (length == 0) return size;
  if (!CanWrite(buffer, length, size, GetPointCount()) || m_points.size() < 8) return 0;
  PutU32(buffer, m_color);
  uint8_t* p = buffer + 4;
  if (size == kOutlineRectBlobSize) {
    *p++ = m_penStyle;
    *p++ = m_penWidth;
  } else {
    *p++ = m_fillStyle;
  }
  PutPoint(p, m_points[0]);
  PutPoint(p + 8, m_points[4]);
  return size;
}

int CRectFamilyObj::GetHandleCursor(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= m_points.size() || m_points.size() < 8) return WBCUR_ARROW;
  // Sign of (p0.y - p4.y) * (p0.x - p4.x), without forming the product.
  const int64_t ay = int64_t{m_points[0].y} - m_points[4].y;
  const int64_t ax = int64_t{m_points[0].x} - m_points[4].x;
  // True when the box is mirrored on one axis, for instance with point 0 above but to the right of
  // point 4. Its diagonals then swap, and the corner cursors with them.
  const bool negative = (ay < 0 && ax > 0) || (ay > 0 && ax < 0);
  switch (index) {
    case 1: case 5: return WBCUR_SIZENS;
    case 3: case 7: return WBCUR_SIZEWE;
    case 0: case 4: return negative ? WBCUR_SIZENESW : WBCUR_SIZENWSE;
    default: return negative ? WBCUR_SIZENWSE : WBCUR_SIZENESW;  // 2 and 6
  }
}

// ---- text ----

CTextObj::CTextObj(DWORD id) : CRectFamilyObj(id) { m_type = WBOBJ_TEXT; }

void CTextObj::MoveHandle(int index, const WBPoint& offset) {
  if (index < 0 || static_cast<size_t>(index) >= m_points.size()) return;
  CRectFamilyObj::MoveHandle(index, offset);
  // The font height follows the box: corners at y = 10 and y = 42 give 32. The absolute value is
  // needed because a handle can be dragged past the opposite edge.
  if (m_points.size() >= 8) m_font.lfHeight = Sat32(std::llabs(int64_t{m_points[4].y} - m_points[0].y));
}

void CTextObj::SetData(const BYTE* data, uint32_t length) {
  if (data == nullptr || length < kTextBlobHead) return;
  m_color = GetU32(data);
  m_font = ReadLogFont(data + 4);
  // A text of 5 bytes needs a blob of exactly 87. When the two lengths disagree, colour, font and
  // box are still taken and the old text stays.
  const uint16_t textLength = GetU16(data + 64);
  SetRect(NormalizeRect(ReadRect(data + 66)));
  // Any text whose length agrees with the blob is taken (the reader does not stop at 177 bytes).
  if (length == uint32_t{kTextBlobHead} + textLength)
    m_text.assign(reinterpret_cast<const char*>(data + kTextBlobHead), textLength);
}

uint32_t CTextObj::GetData(BYTE* buffer, uint32_t length) const {
  const uint32_t size = kTextBlobHead + static_cast<uint32_t>(m_text.size());
  if (length == 0) return size;
  if (!CanWrite(buffer, length, size, GetPointCount()) || m_points.size() < 8) return 0;
  PutU32(buffer, m_color);
  PutLogFont(buffer + 4, m_font);
  // The cast loses nothing: SetTextBytes refuses more than 0xFFFF bytes and SetData reads a 16-bit
  // length.
  PutU16(buffer + 64, static_cast<uint16_t>(m_text.size()));
  PutPoint(buffer + 66, m_points[0]);
  PutPoint(buffer + 74, m_points[4]);
  std::memcpy(buffer + kTextBlobHead, m_text.data(), m_text.size());
  return size;
}

// ---- icon ----

CIconObj::CIconObj(DWORD id) : CRectFamilyObj(id) { m_type = WBOBJ_ICON; }

// The blob holds only the id and the top left corner, so the box is always rebuilt at its fixed
// size: (10, 20) gives (10, 20)-(42, 52).
void CIconObj::SetIcon(DWORD iconId, const WBPoint& topLeft) {
  m_iconId = iconId;
  SetRect(NormalizeRect({topLeft.x, topLeft.y, Sat32(int64_t{topLeft.x} + kIconBoxSize),
                         Sat32(int64_t{topLeft.y} + kIconBoxSize)}));
}

void CIconObj::SetData(const BYTE* data, uint32_t length) {
  if (data == nullptr || length != kIconBlobSize) return;
  SetIcon(GetU32(data), ReadPoint(data + 4));
}

uint32_t CIconObj::GetData(BYTE* buffer, uint32_t length) const {
  if (length == 0) return kIconBlobSize;
  if (!CanWrite(buffer, length, kIconBlobSize, GetPointCount())) return 0;
  PutU32(buffer, m_iconId);
  PutPoint(buffer + 4, m_points[0]);
  return kIconBlobSize;
}

// ---- point lists ----

BOOL CPointListObj::IntersectsRect(const WBRect& rect) const {
  if (m_points.empty()) return FALSE;
  // The union equals rect only when the bounds lie wholly inside it, which settles the hit without
  // testing edges.
  if (UnionRect(GetBoundRect(), rect) == rect) return TRUE;
  // Two points enclose nothing, so they are tested as a line with the pen width.
  if (m_points.size() == 2) return LineHitsRect(rect, m_points[0], m_points[1], m_penWidth);
  return PolygonTouchesRect(m_points.data(), m_points.size(), rect);
}

int CPointListObj::CreateMouseMove(const WBPoint& pt) {
  // The last point is a loose end that follows the mouse until the next press fixes it.
  if (m_creating && !m_points.empty()) m_points.back() = pt;
  return CREATE_CONTINUE;
}

void CPointListObj::SetData(const BYTE* data, uint32_t length) {
  if (data == nullptr || length < kPointListBlobHead) return;
  m_color = GetU32(data);
  m_penStyle = data[4];
  m_penWidth = data[5];
  const uint64_t n = GetU32(data + 6);
  // The count must agree with the length; checked in 64 bits before anything is allocated.
  const uint64_t body = uint64_t{length} - kPointListBlobHead;
  // A blob of 26 bytes has a body of 16 and must announce 2 points. On a mismatch the old points
  // stay, though colour and pen are already taken. A count of 0 with a bare head empties the list.
  if (body % 8 != 0 || body / 8 != n) return;
  try {
    std::vector<WBPoint> pts;
    pts.reserve(n + SparePoints());
    for (uint64_t i = 0; i < n; ++i) pts.push_back(ReadPoint(data + kPointListBlobHead + 8 * i));
    // Swapped in only when complete, so the old list survives a failed allocation.
    m_points.swap(pts);
  } catch (const std::bad_alloc&) {
  }
}

uint32_t CPointListObj::GetData(BYTE* buffer, uint32_t length) const {
  // In 32 bits the size would wrap from 536870911 points on.
  const uint64_t size64 = kPointListBlobHead + 8 * uint64_t{m_points.size()};
  if (size64 > 0xFFFFFFFFu) return 0;  // cannot be described by the blob's sizes
  const uint32_t size = static_cast<uint32_t>(size64);
  if (length == 0) return size;
  if (!CanWrite(buffer, length, size, GetPointCount())) return 0;
  PutU32(buffer, m_color);
  buffer[4] = m_penStyle;
  buffer[5] = m_penWidth;
  PutU32(buffer + 6, static_cast<uint32_t>(m_points.size()));
  for (size_t i = 0; i < m_points.size(); ++i) PutPoint(buffer + kPointListBlobHead + 8 * i, m_points[i]);
  return size;
}

int CPointListObj::GetHandleCursor(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= m_points.size()) return WBCUR_ARROW;
  return WBCUR_SIZENWSE;
}

// Corner lists start with two copies of the pressed point, one fixed and one loose; the pencil
// starts with one. m_capacity must match the reserve of 10, because later growth is counted from
// it.
int CPointListObj::StartCreating(const WBPoint& pt, size_t count) {
  try {
    std::vector<WBPoint> pts;
    pts.reserve(10);
    pts.assign(count, pt);
    m_points.swap(pts);
  } catch (const std::bad_alloc&) {
    return CREATE_CANCEL;
  }
  m_capacity = 10;
  m_creating = 1;
  return CREATE_CONTINUE;
}

bool CPointListObj::Append(const WBPoint& pt, bool grow) {
  try {
    if (grow) {
      // Room grows in steps of ten by m_capacity, not by the vector's own capacity: a full 10
      // becomes 20. The counter is raised only after the reserve has succeeded. A failure ends the
      // creation but keeps the points drawn so far.
      m_points.reserve(size_t{m_capacity} + 10);
      m_capacity += 10;
    }
    m_points.push_back(pt);
    return true;
  } catch (const std::bad_alloc&) {
    m_creating = 0;
    return false;
  }
}

int CCornerListObj::CreateLButtonDown(const WBPoint& pt) {
  if (!m_creating) return m_points.empty() ? StartCreating(pt, 2) : CREATE_CONTINUE;
  // Fixes the loose end here and appends a new one at the same spot: after presses at A and B the
  // list is A, B, B.
  m_points.back() = pt;
  return Append(pt, GrowsBeforeAppend(m_points.size())) ? CREATE_CONTINUE : CREATE_CANCEL;
}

int CCornerListObj::CreateRButtonDown(const WBPoint& pt) {
  if (!m_creating) return CREATE_DONE;
  // Drops the loose end, so A, B, B becomes A, B and is done, while a single press leaves one
  // point and is cancelled.
  if (!m_points.empty()) m_points.pop_back();
  m_creating = 0;
  return m_points.size() >= 2 ? CREATE_DONE : CREATE_CANCEL;
}

CPolyObj::CPolyObj(DWORD id) : CCornerListObj(id) { m_type = WBOBJ_POLY; }
CPenObj::CPenObj(DWORD id) : CCornerListObj(id) { m_type = WBOBJ_PEN; }
CPencilObj::CPencilObj(DWORD id) : CPointListObj(id) { m_type = WBOBJ_PENCIL; }

int CPencilObj::CreateLButtonDown(const WBPoint& pt) {
  if (!m_creating && m_points.empty()) return StartCreating(pt, 1);
  return CREATE_CONTINUE;
}

int CPencilObj::CreateMouseMove(const WBPoint& pt) {
  if (!m_creating || m_points.empty()) return CREATE_CONTINUE;
  const WBPoint& last = m_points.back();
  // Steps shorter than 6, x and y distances added, are skipped: from (10, 10) a move to (13, 12)
  // counts 5 and is dropped, one to (14, 12) counts 6 and is kept. `last` must not be used after
  // Append, which can move the array.
  const int64_t distance = std::llabs(int64_t{pt.x} - last.x) + std::llabs(int64_t{pt.y} - last.y);
  if (distance >= 6 && !Append(pt, m_points.size() >= m_capacity)) return CREATE_CANCEL;
  return CREATE_CONTINUE;
}

int CPencilObj::CreateLButtonUp(const WBPoint& pt) {
  if (m_creating && !m_points.empty()) {
    // Moves the last kept point to the release instead of adding one, so the stroke ends exactly
    // there. A press and release without a move leaves a single point and still counts as done.
    m_points.back() = pt;
    m_creating = 0;
  }
  return CREATE_DONE;
}
