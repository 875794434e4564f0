// Points, sizes and rectangles of the window layer at the ends of the 32-bit range: sums, widths
// and moves saturate instead of wrapping, and within the range they are plain arithmetic.
#include <gtest/gtest.h>

#include <cstdint>

#include "afx.h"
#include "ui_test_env.h"

namespace {

// Runs the window layer's integer geometry against expected values, in two table tests and one
// list of direct checks. Each table test loops over its rows and puts the row's name in
// SCOPED_TRACE, so a failure tells which row it came from. The expected values are written out or
// built from kMin and kMax, so they never repeat the clamping they test.
constexpr int kMin = INT32_MIN;
constexpr int kMax = INT32_MAX;

TEST(AfxGeometry, RectangleSizesAndCentresOverTheWholeRange) {
  struct Case {
    const char* name;
    CRect rect;
    int width, height;
    CPoint centre;
  };
  // The centre needs the sum of two edges in more than 32 bits: for 10 and kMax it is 2147483657,
  // and half of that, cut toward zero, is 1073741828. Over the whole range the sum is -1, which
  // halves to 0; a right shift would give -1.
  const Case cases[] = {
      {"ordinary", CRect(10, 20, 110, 70), 100, 50, CPoint(60, 45)},
      {"whole range", CRect(kMin, kMin, kMax, kMax), kMax, kMax, CPoint(0, 0)},
      {"from -10 to the end", CRect(-10, -10, kMax, kMax), kMax, kMax, CPoint(1073741818, 1073741818)},
      {"from 10 to the end", CRect(10, 10, kMax, kMax), kMax - 10, kMax - 10, CPoint(1073741828, 1073741828)},
      {"turned over the whole range", CRect(kMax, kMax, kMin, kMin), kMin, kMin, CPoint(0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.rect.Width(), c.width);
    EXPECT_EQ(c.rect.Height(), c.height);
    EXPECT_EQ(c.rect.Size(), CSize(c.width, c.height));
    EXPECT_EQ(c.rect.CenterPoint(), c.centre);
  }
}

TEST(AfxGeometry, MovesAndGrowthStopAtTheEndsOfTheRange) {
  struct Case {
    const char* name;
    CRect (*apply)();
    CRect expected;
  };
  // Each edge is clamped by itself, so a move may shrink the rectangle: -5 and 5 offset by kMin
  // give kMin and kMin + 5, a width of 5 instead of 10.
  const Case cases[] = {
      {"ordinary offset", [] { CRect r(1, 2, 3, 4); r.OffsetRect(10, -10); return r; }, CRect(11, -8, 13, -6)},
      {"offset by 2^31-1", [] { CRect r(100, 100, 200, 200); r.OffsetRect(kMax, kMax); return r; },
       CRect(kMax, kMax, kMax, kMax)},
      {"offset by -2^31", [] { CRect r(-5, 0, 5, 1); r.OffsetRect(kMin, 0); return r; }, CRect(kMin, 0, kMin + 5, 1)},
      {"inflated past both ends", [] { CRect r(kMin + 1, 0, kMax - 1, 1); r.InflateRect(10, 0); return r; },
       CRect(kMin, 0, kMax, 1)},
      {"deflated by -2^31", [] { CRect r(0, 0, 10, 10); r.DeflateRect(kMin, kMin); return r; },
       CRect(kMin, kMin, kMax, kMax)},
      {"moved to the far end", [] { CRect r(-100, 0, 100, 1); r.MoveToX(kMax - 50); return r; },
       CRect(kMax - 50, 0, kMax, 1)},
      {"point and size past the end", [] { return CRect(CPoint(kMax - 1, 0), CSize(kMax, 5)); },
       CRect(kMax - 1, 0, kMax, 5)},
      {"minus the lowest point", [] { return CRect(0, 0, 1, 1) - CPoint(kMin, kMin); }, CRect(kMax, kMax, kMax, kMax)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.apply(), c.expected);
  }
}

TEST(AfxGeometry, PointAndSizeArithmeticSaturates) {
  EXPECT_EQ(CPoint(3, 4) + CSize(1, -1), CPoint(4, 3));
  EXPECT_EQ(CPoint(kMax, kMin) + CSize(1, -1), CPoint(kMax, kMin));
  EXPECT_EQ(CPoint(kMax, 0) - CPoint(kMin, 0), CSize(kMax, 0));
  // kMin has no positive counterpart in int, so its negation stops at kMax.
  EXPECT_EQ(-CPoint(kMin, 5), CPoint(kMax, -5));
  CPoint p(kMin, kMax);
  p.Offset(-1, 1);
  EXPECT_EQ(p, CPoint(kMin, kMax));
  p -= CPoint(kMin, kMin);
  EXPECT_EQ(p, CPoint(0, kMax));
  EXPECT_EQ(CSize(kMax, kMin) + CSize(kMax, kMin), CSize(kMax, kMin));
}

}  // namespace
