#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include "wb_hit_test.h"

namespace {

// The segment test written out row by row over the whole query rectangle, for small coordinates:
// the reference the fast test must agree with.
bool ReferenceLineHitsRect(WBRect rect, WBPoint a, WBPoint b, int width) {
  const WBRect n = NormalizeRect(rect);
  const WBRect s = InflateRect(NormalizeRect({a.x, a.y, b.x, b.y}), width / 2 + 1, width / 2 + 1);
  if (UnionRect(n, s) == n) return true;
  if (!IntersectsRect(n, s)) return false;
  if (a.x == b.x || a.y == b.y) return true;
  const int dy = b.y - a.y, dx = b.x - a.x, h = width / 2;
  if (std::abs(dy) >= std::abs(dx)) {
    const double k = static_cast<double>(dx) / dy, c = b.x - b.y * k;
    for (int y = n.top; y <= n.bottom; ++y) {
      const int x = static_cast<int>(y * k + c);
      if (IntersectsRect({x - h - 1, y - h - 1, x + h + 1, y + h + 1}, n)) return true;
    }
  } else {
    const double k = static_cast<double>(dy) / dx, c = b.y - b.x * k;
    for (int x = n.left; x <= n.right; ++x) {
      const int y = static_cast<int>(x * k + c);
      if (IntersectsRect({x - h - 1, y - h - 1, x + h + 1, y + h + 1}, n)) return true;
    }
  }
  return false;
}

TEST(LineHitsRect, Table) {
  struct Case {
    WBRect r;
    WBPoint a, b;
    int width;
    bool hit;
  };
  const Case cases[] = {
      {{0, 0, 100, 100}, {10, 10}, {20, 20}, 1, true},      // segment inside
      {{200, 200, 300, 300}, {10, 10}, {20, 20}, 1, false},  // far away
      {{0, 40, 10, 50}, {5, 0}, {5, 100}, 1, true},          // vertical through
      {{0, 40, 10, 50}, {20, 0}, {20, 100}, 1, false},       // vertical beside
      {{40, 0, 50, 10}, {0, 5}, {100, 5}, 1, true},          // horizontal through
      {{50, 50, 52, 52}, {0, 0}, {10, 100}, 1, false},       // steep, passes left
      {{9, 90, 12, 92}, {0, 0}, {10, 100}, 1, true},         // steep, passes through
      {{50, 4, 52, 6}, {0, 0}, {100, 10}, 1, true},          // shallow through
      {{50, 20, 52, 22}, {0, 0}, {100, 10}, 1, false},       // shallow, passes above
      {{50, 20, 52, 22}, {0, 0}, {100, 10}, 20, false},      // width 20 still misses
      {{50, 20, 52, 22}, {0, 0}, {100, 10}, 32, true},       // a thick pen reaches it
      {{52, 22, 50, 20}, {0, 0}, {100, 10}, 32, true},       // unnormalised query
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LineHitsRect(c.r, c.a, c.b, c.width) != 0, c.hit)
        << c.r.left << "," << c.r.top << " " << c.a.x << "," << c.a.y << "-" << c.b.x << "," << c.b.y;
    EXPECT_EQ(ReferenceLineHitsRect(c.r, c.a, c.b, c.width), c.hit);
  }
}

TEST(LineHitsRect, AgreesWithTheRowWalk) {
  std::mt19937 rng(8101);
  std::uniform_int_distribution<int> coord(-60, 60);
  std::uniform_int_distribution<int> width(0, 12);
  for (int i = 0; i < 40000; ++i) {
    const WBRect r{coord(rng), coord(rng), coord(rng), coord(rng)};
    const WBPoint a{coord(rng), coord(rng)}, b{coord(rng), coord(rng)};
    const int w = width(rng);
    ASSERT_EQ(LineHitsRect(r, a, b, w) != 0, ReferenceLineHitsRect(r, a, b, w))
        << r.left << "," << r.top << "," << r.right << "," << r.bottom << " " << a.x << "," << a.y
        << "-" << b.x << "," << b.y << " w" << w;
  }
}

TEST(LineHitsRect, HugeCoordinatesFinishAtOnce) {
  const WBRect r{INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX - 1};
  // A steep segment across the whole plane that misses nothing but needs every row examined by a
  // walk; the answer comes from the bisection.
  EXPECT_TRUE(LineHitsRect({-5, INT32_MIN, 5, INT32_MAX}, {-INT32_MAX, INT32_MIN}, {INT32_MAX, INT32_MAX}, 255));
  EXPECT_FALSE(LineHitsRect({1000000, -2000000000, 1000002, 2000000000}, {0, INT32_MIN}, {1, INT32_MAX}, 1));
  EXPECT_TRUE(LineHitsRect(r, {0, 0}, {1, 1}, 1));
}

TEST(PolygonTouchesRect, OddEvenRegion) {
  // A five-pointed star drawn with crossing edges: its centre is outside under odd-even filling.
  const WBPoint star[] = {{50, 0}, {79, 90}, {2, 35}, {98, 35}, {21, 90}};
  EXPECT_FALSE(PolygonTouchesRect(star, 5, {48, 45, 52, 49}));
  EXPECT_TRUE(PolygonTouchesRect(star, 5, {48, 10, 52, 14}));
  const WBPoint square[] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  EXPECT_TRUE(PolygonTouchesRect(square, 4, {40, 40, 60, 60}));  // inside, no edge crossing
  EXPECT_FALSE(PolygonTouchesRect(square, 4, {100, 0, 120, 20}));  // only the edge is shared
  EXPECT_TRUE(PolygonTouchesRect(square, 4, {-10, -10, 110, 110}));
}

}  // namespace
