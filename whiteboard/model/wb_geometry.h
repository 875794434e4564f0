// Points, rectangles, sizes and the logical font of the drawing objects, with the rectangle
// operations they need. Coordinates are stored as 32-bit values; every sum or product is formed in
// 64 bits and saturated when it is stored back, so hostile coordinates from a peer or a file never
// overflow.
#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>

#include "win32_types.h"

struct WBPoint {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const WBPoint&, const WBPoint&) = default;
};

struct WBSize {
  int32_t cx = 0;
  int32_t cy = 0;
  friend bool operator==(const WBSize&, const WBSize&) = default;
};

// left/top inside, right/bottom outside, as GDI rectangles.
struct WBRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  friend bool operator==(const WBRect&, const WBRect&) = default;
};

// A LOGFONTA as the blobs carry it: 60 bytes, the face name as code page 936 bytes.
struct WBLogFont {
  int32_t lfHeight = 0;
  int32_t lfWidth = 0;
  int32_t lfEscapement = 0;
  int32_t lfOrientation = 0;
  int32_t lfWeight = 0;
  uint8_t lfItalic = 0;
  uint8_t lfUnderline = 0;
  uint8_t lfStrikeOut = 0;
  uint8_t lfCharSet = 0;
  uint8_t lfOutPrecision = 0;
  uint8_t lfClipPrecision = 0;
  uint8_t lfQuality = 0;
  uint8_t lfPitchAndFamily = 0;
  char lfFaceName[32] = {};
  friend bool operator==(const WBLogFont&, const WBLogFont&) = default;
};
inline constexpr size_t kLogFontBytes = 60;

inline int32_t Sat32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

inline WBPoint OffsetPoint(const WBPoint& p, const WBPoint& d) {
  return {Sat32(int64_t{p.x} + d.x), Sat32(int64_t{p.y} + d.y)};
}

// right <= left or bottom <= top.
inline bool IsRectEmpty(const WBRect& r) { return r.right <= r.left || r.bottom <= r.top; }

// The rectangle with left <= right and top <= bottom.
WBRect NormalizeRect(const WBRect& r);
// Every side moved outwards by dx, dy (inwards for negative values), saturating.
WBRect InflateRect(const WBRect& r, int64_t dx, int64_t dy);
// GDI's union: an empty rectangle adds nothing; two empty ones give (0, 0, 0, 0).
WBRect UnionRect(const WBRect& a, const WBRect& b);
// GDI's intersection test: true when the common part is not empty.
bool IntersectsRect(const WBRect& a, const WBRect& b);
// left <= x < right and top <= y < bottom.
bool PtInRect(const WBRect& r, const WBPoint& p);

// Liang-Barsky: the parameters t0 <= t1 of the part of the segment (x0, y0) + t (dx, dy), 0 <= t <= 1,
// that lies in the closed box [left, right] x [top, bottom]; false when no part of it does. Real is
// the floating type the caller's coordinates need.
template <typename Real>
bool ClipSegmentToBox(Real x0, Real y0, Real dx, Real dy, Real left, Real top, Real right, Real bottom, Real& t0,
                      Real& t1) {
  t0 = 0;
  t1 = 1;
  const Real p[4] = {-dx, dx, -dy, dy};
  const Real q[4] = {x0 - left, right - x0, y0 - top, bottom - y0};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const Real t = q[i] / p[i];
    if (p[i] < 0) {
      if (t > t1) return false;
      if (t > t0) t0 = t;
    } else {
      if (t < t0) return false;
      if (t < t1) t1 = t;
    }
  }
  return true;
}
