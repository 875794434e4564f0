// The wall's cell rectangles against worked examples of each layout family, and the list layout.
#include <gtest/gtest.h>

#include "wall_geometry.h"

namespace {

struct SlotCase {
  int split, width, height, slot;
  CRect expected;
};

std::ostream& operator<<(std::ostream& os, const SlotCase& c) {
  return os << "split " << c.split << " " << c.width << "x" << c.height << " slot " << c.slot;
}

class WallSlotTable : public ::testing::TestWithParam<SlotCase> {};

TEST_P(WallSlotTable, CellRectangle) {
  const SlotCase& c = GetParam();
  const CRect r = WallSlotRect(c.split, c.width, c.height, c.slot);
  EXPECT_EQ(r, c.expected) << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, WallSlotTable,
    ::testing::Values(
        // 640 x 480, layout 4: k = 2, cw = 319, ch = 239; the last column and row reach the edges.
        SlotCase{4, 640, 480, 0, CRect(0, 0, 319, 239)}, SlotCase{4, 640, 480, 1, CRect(321, 0, 640, 239)},
        SlotCase{4, 640, 480, 3, CRect(321, 241, 640, 480)},
        // Items beyond the slots keep a computed rectangle (below the wall).
        SlotCase{4, 640, 480, 4, CRect(0, 482, 319, 721)},
        // Layout 9 and 16: k = 3 and 4.
        SlotCase{9, 600, 450, 4, CRect(200, 150, 398, 298)}, SlotCase{16, 640, 480, 15, CRect(480, 360, 640, 480)},
        // Layout 6 with W = 600: c = 3, cw = 198; the big cell is 398 wide, the right column at 400.
        SlotCase{6, 600, 450, 0, CRect(0, 0, 398, 298)}, SlotCase{6, 600, 450, 1, CRect(400, 0, 600, 148)},
        SlotCase{6, 600, 450, 2, CRect(400, 150, 600, 298)}, SlotCase{6, 600, 450, 3, CRect(0, 300, 198, 450)},
        SlotCase{6, 600, 450, 5, CRect(400, 300, 600, 450)}, SlotCase{6, 600, 450, 6, CRect()},
        // Layout 10 and 12: c = 5 and 6.
        SlotCase{10, 640, 480, 0, CRect(0, 0, 510, 382)}, SlotCase{10, 640, 480, 9, CRect(512, 384, 640, 480)},
        SlotCase{12, 640, 480, 6, CRect(0, 400, 105, 480)},
        // Layout 8 with W = 640: w = 105, h = 78; slot 0 ends at 319, slot 1 starts at 321, slot 7 ends at 640.
        SlotCase{8, 640, 480, 0, CRect(0, 0, 319, 400)}, SlotCase{8, 640, 480, 1, CRect(321, 0, 640, 400)},
        SlotCase{8, 640, 480, 2, CRect(0, 402, 105, 480)}, SlotCase{8, 640, 480, 7, CRect(535, 402, 640, 480)},
        SlotCase{8, 640, 480, 8, CRect()},
        // Layout 1 is the whole area; unknown codes place nothing.
        SlotCase{1, 640, 480, 0, CRect(0, 0, 640, 480)}, SlotCase{1, 640, 480, 1, CRect()},
        SlotCase{5, 640, 480, 0, CRect()}));

TEST(WallGeometry, SlotCounts) {
  for (int split : {1, 4, 6, 8, 9, 10, 12, 16}) EXPECT_EQ(WallSlotCount(split), split);
  for (int split : {-1, 0, 2, 3, 5, 7, 11, 17}) EXPECT_EQ(WallSlotCount(split), 0);
}

TEST(WallGeometry, ListCellsAreThreeQuartersOfTheWidthHighWithFourPixelsBetween) {
  // 300 x 500 with a 20-pixel strip: the area is (21, 1) to (299, 499), 278 wide; cells 208 high.
  bool fits = false;
  EXPECT_EQ(WallListCell(300, 500, 20, 0, &fits), CRect(21, 1, 299, 209));
  EXPECT_TRUE(fits);
  EXPECT_EQ(WallListCell(300, 500, 20, 1, &fits), CRect(21, 213, 299, 421));
  EXPECT_TRUE(fits);
  // The third cell would pass the bottom: hidden, not destroyed (the wall decides from `fits`).
  EXPECT_EQ(WallListCell(300, 500, 20, 2, &fits), CRect(21, 425, 299, 633));
  EXPECT_FALSE(fits);
}

}  // namespace
