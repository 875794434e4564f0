/*
 * Checks that the generated picture depends only on its arguments, that its number can be read
 * back, and that unsuitable sizes are refused.
 */
#include <gtest/gtest.h>

#include <vector>

#include "test_pattern.h"

namespace {

TEST(TestPattern, IsAPureFunctionAndCarriesItsNumber) {
  const int w = 176, h = 144;
  std::vector<BYTE> a(w * h * 3 / 2), b(a.size()), c(a.size());
  ASSERT_TRUE(GenerateTestPattern(0xA5F00F5Au, w, h, PixelLayout::I420, false, a.data(), a.size()));
  ASSERT_TRUE(GenerateTestPattern(0xA5F00F5Au, w, h, PixelLayout::I420, false, b.data(), b.size()));
  // The number differs from the first only in its lowest bit, so even that bit must change the
  // picture.
  ASSERT_TRUE(GenerateTestPattern(0xA5F00F5Bu, w, h, PixelLayout::I420, false, c.data(), c.size()));
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  uint32_t n = 0;
  ASSERT_TRUE(ReadTestPatternNumber(a.data(), w, h, n));
  EXPECT_EQ(n, 0xA5F00F5Au);
}

TEST(TestPattern, BottomUpReversesRows) {
  const int w = 64, h = 16;
  std::vector<BYTE> top(w * h * 3), bottom(w * h * 3);
  ASSERT_TRUE(GenerateTestPattern(5, w, h, PixelLayout::BGR24, false, top.data(), top.size()));
  ASSERT_TRUE(GenerateTestPattern(5, w, h, PixelLayout::BGR24, true, bottom.data(), bottom.size()));
  // Row y of the top-down picture must equal row h - 1 - y of the other, so row 0 matches row 15.
  for (int y = 0; y < h; ++y)
    EXPECT_TRUE(std::equal(top.begin() + y * w * 3, top.begin() + (y + 1) * w * 3, bottom.begin() + (h - 1 - y) * w * 3));
}

TEST(TestPattern, RefusesTooLittleRoomAndOddPlanarSizes) {
  std::vector<BYTE> buf(100);
  // I420 at 64 x 16 needs 1536 bytes, far more than 100.
  EXPECT_FALSE(GenerateTestPattern(0, 64, 16, PixelLayout::I420, false, buf.data(), buf.size()));
  // 5 x 4 would fit in the buffer, so the odd width causes this refusal.
  EXPECT_FALSE(GenerateTestPattern(0, 5, 4, PixelLayout::I420, false, buf.data(), buf.size()));
}

}  // namespace
