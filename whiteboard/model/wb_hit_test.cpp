#include "wb_hit_test.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace {

// (int) of a double, truncating toward zero, held in 64 bits so that no value is out of range.
int64_t TruncToI64(double v) {
  if (std::isnan(v)) return 0;
  constexpr double kMax = 9.0e18;
  if (v >= kMax) return static_cast<int64_t>(kMax);
  if (v <= -kMax) return -static_cast<int64_t>(kMax);
  return static_cast<int64_t>(v);
}

// Walks the rows (or columns) lo..hi of the query rectangle: along them the segment's line gives
// f(i) = (int)(i * k + c), and the square of half-size h + 1 around (i, f(i)) meets the rectangle
// exactly when low < f(i) < high. f is monotone in i (rounding keeps order), so the first i at
// which f passes the near bound is found by bisection instead of a walk over every row.
bool AnyRowHits(int64_t lo, int64_t hi, double k, double c, int64_t low, int64_t high) {
  if (lo > hi) return false;
  auto f = [&](int64_t i) { return TruncToI64(static_cast<double>(i) * k + c); };
  const bool rising = k >= 0.0;
  // The first i (a 64-bit counter) at which f has left the far side of the window it enters from.
  auto beyond = [&](int64_t i) { return rising ? f(i) > low : f(i) < high; };
  if (!beyond(hi)) return false;
  int64_t a = lo, b = hi;
  while (a < b) {
    const int64_t m = a + (b - a) / 2;
    if (beyond(m)) b = m;
    else a = m + 1;
  }
  const int64_t v = f(a);
  return v > low && v < high;
}

bool SegmentCrossesOpenRect(double x0, double y0, double x1, double y1, const WBRect& r) {
  // Clipped against the closed box, the segment meets the open box exactly when the middle of its
  // clipped part lies strictly inside (the box is convex).
  double t0 = 0.0, t1 = 1.0;
  const double dx = x1 - x0, dy = y1 - y0;
  if (!ClipSegmentToBox<double>(x0, y0, dx, dy, r.left, r.top, r.right, r.bottom, t0, t1)) return false;
  const double tm = (t0 + t1) / 2.0;
  const double mx = x0 + tm * dx, my = y0 + tm * dy;
  return mx > r.left && mx < r.right && my > r.top && my < r.bottom;
}

bool InsideOddEven(const WBPoint* pts, size_t count, double x, double y) {
  bool inside = false;
  for (size_t i = 0, j = count - 1; i < count; j = i++) {
    const double xi = pts[i].x, yi = pts[i].y, xj = pts[j].x, yj = pts[j].y;
    if ((yi > y) != (yj > y)) {
      const double xc = xi + (y - yi) * (xj - xi) / (yj - yi);
      if (x < xc) inside = !inside;
    }
  }
  return inside;
}

}  // namespace

BOOL LineHitsRect(const WBRect& rect, const WBPoint& a, const WBPoint& b, int width) {
  const WBRect n = NormalizeRect(rect);
  const int64_t grow = width / 2 + 1;
  const WBRect s = InflateRect(NormalizeRect({a.x, a.y, b.x, b.y}), grow, grow);
  if (UnionRect(n, s) == n) return TRUE;
  if (!IntersectsRect(n, s)) return FALSE;
  if (a.x == b.x || a.y == b.y) return TRUE;
  const int64_t dy = int64_t{b.y} - a.y;
  const int64_t dx = int64_t{b.x} - a.x;
  const int64_t h = width / 2;
  if (std::llabs(dy) >= std::llabs(dx)) {
    const double k = static_cast<double>(dx) / static_cast<double>(dy);
    const double c = b.x - b.y * k;
    // Square (x - h - 1, .., x + h + 1, ..) meets n in x when n.left - h - 1 < x < n.right + h + 1;
    // every row of n meets it in y. Rows outside the segment's box cannot add a hit.
    const int64_t lo = std::max<int64_t>(n.top, s.top), hi = std::min<int64_t>(n.bottom, s.bottom);
    return AnyRowHits(lo, hi, k, c, int64_t{n.left} - h - 1, int64_t{n.right} + h + 1) ? TRUE : FALSE;
  }
  const double k = static_cast<double>(dy) / static_cast<double>(dx);
  const double c = b.y - b.x * k;
  const int64_t lo = std::max<int64_t>(n.left, s.left), hi = std::min<int64_t>(n.right, s.right);
  return AnyRowHits(lo, hi, k, c, int64_t{n.top} - h - 1, int64_t{n.bottom} + h + 1) ? TRUE : FALSE;
}

BOOL PolygonTouchesRect(const WBPoint* pts, size_t count, const WBRect& rect) {
  if (pts == nullptr || count < 3 || IsRectEmpty(rect)) return FALSE;
  for (size_t i = 0; i < count; ++i) {
    const WBPoint& p = pts[i];
    const WBPoint& q = pts[(i + 1) % count];
    if (SegmentCrossesOpenRect(p.x, p.y, q.x, q.y, rect)) return TRUE;
  }
  // No edge enters the rectangle: it lies wholly inside or wholly outside the region.
  const double cx = (static_cast<double>(rect.left) + rect.right) / 2.0;
  const double cy = (static_cast<double>(rect.top) + rect.bottom) / 2.0;
  return InsideOddEven(pts, count, cx, cy) ? TRUE : FALSE;
}
