/*
 * Rectangle arithmetic on half-open boxes, where an edge shared by two boxes is not common area: x
 * ranges 0..10 and 10..20 do not intersect. The union and intersection tests treat inverted
 * rectangles as empty, so corners in arbitrary order go through NormalizeRect first.
 */
#include "wb_geometry.h"

#include <algorithm>

WBRect NormalizeRect(const WBRect& r) {
  return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
          std::max(r.top, r.bottom)};
}

// A negative amount can turn the result inside out: left 0, right 4 with dx -3 gives 3 and 1,
// which IsRectEmpty reports as empty.
WBRect InflateRect(const WBRect& r, int64_t dx, int64_t dy) {
  return {Sat32(int64_t{r.left} - dx), Sat32(int64_t{r.top} - dy), Sat32(int64_t{r.right} + dx),
          Sat32(int64_t{r.bottom} + dy)};
}

WBRect UnionRect(const WBRect& a, const WBRect& b) {
  const bool aEmpty = IsRectEmpty(a);
  const bool bEmpty = IsRectEmpty(b);
  if (aEmpty && bEmpty) return {};
  if (aEmpty) return b;
  if (bEmpty) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

bool IntersectsRect(const WBRect& a, const WBRect& b) {
  return std::max(a.left, b.left) < std::min(a.right, b.right) &&
         std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

bool PtInRect(const WBRect& r, const WBPoint& p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}
