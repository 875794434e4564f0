#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "bitmap_file.h"
#include "test_fixtures.h"
#include "test_pattern.h"

namespace {

std::vector<BYTE> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
DWORD U32(const std::vector<BYTE>& b, size_t at) { return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (DWORD(b[at + 3]) << 24); }

class BitmapFile : public ::testing::Test {
 protected:
  // Files go in a folder of the test's own, removed with it.
  std::string Path(const char* name) { return m_dir.Path(name); }
  CScratchFolder m_dir{"confdesk-test"};
};

TEST_F(BitmapFile, TwoByTwoAt32Bits) {
  const BYTE px[16] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0};
  const std::string path = Path("2x2.bmp");
  ASSERT_EQ(WriteBitmapFile(0, px, MakeBitmapFormat(2, 2, BI_RGB, 32), path.c_str()), 1);
  const auto f = ReadAll(path);
  ASSERT_EQ(f.size(), 70u);
  EXPECT_EQ(f[0], 'B');
  EXPECT_EQ(f[1], 'M');
  EXPECT_EQ(U32(f, 2), 70u);
  EXPECT_EQ(U32(f, 10), 54u);
  EXPECT_EQ(U32(f, 14), 40u);
  EXPECT_EQ(U32(f, 18), 2u);
  EXPECT_EQ(U32(f, 22), 2u);
  EXPECT_EQ(f[28], 32);
  EXPECT_EQ(std::vector<BYTE>(f.begin() + 54, f.end()), std::vector<BYTE>(px, px + 16));
}

TEST_F(BitmapFile, ThreeByTwoAt24BitsHasPaddedRowsAndTopFirstIsReversed) {
  const BYTE px[18] = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6};
  const std::string path = Path("3x2.bmp");
  ASSERT_EQ(WriteBitmapFile(1, px, MakeBitmapFormat(3, 2, BI_RGB, 24), path.c_str()), 1);
  const auto f = ReadAll(path);
  ASSERT_EQ(f.size(), 54u + 2 * 12);
  EXPECT_EQ(U32(f, 34), 24u);  // image size with padding
  // First row in the file is the picture's last row, then 3 padding bytes.
  const std::vector<BYTE> expect = {4, 4, 4, 5, 5, 5, 6, 6, 6, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 0, 0, 0};
  EXPECT_EQ(std::vector<BYTE>(f.begin() + 54, f.end()), expect);
}

TEST_F(BitmapFile, YuvPictureIsConvertedToRgb) {
  const int w = 64, h = 32;
  std::vector<BYTE> yuv(w * h * 3 / 2);
  ASSERT_TRUE(GenerateTestPattern(0, w, h, PixelLayout::I420, false, yuv.data(), yuv.size()));
  const std::string path = Path("yuv.bmp");
  ASSERT_EQ(WriteBitmapFile(1, yuv.data(), MakeBitmapFormat(w, h, FOURCC_I420, 12), path.c_str()), 1);
  const auto f = ReadAll(path);
  ASSERT_EQ(f.size(), 54u + w * h * 3);
  EXPECT_EQ(f[28], 24);
  EXPECT_EQ(U32(f, 30), 0u);
  // The bottom-left pixel in the file is the top-first picture's last row: the moving strip; the
  // row in the middle of the bars holds the first bar (75 % white).
  const int barsRow = 16;
  const size_t at = 54 + static_cast<size_t>(h - 1 - barsRow) * w * 3 + 2 * 3;
  EXPECT_NEAR(f[at], 191, 4);
  EXPECT_NEAR(f[at + 1], 191, 4);
  EXPECT_NEAR(f[at + 2], 191, 4);
}

TEST_F(BitmapFile, UnwritablePathGivesZero) {
  const BYTE px[4] = {0};
  EXPECT_EQ(WriteBitmapFile(0, px, MakeBitmapFormat(1, 1, BI_RGB, 32), "/nonexistent-dir/x.bmp"), 0);
}

}  // namespace
