/*
 * Converts generated test patterns between pixel layouts and compares the results with calculated
 * colours, with the original picture or with fixed values. Init chooses the source and destination
 * layouts and has to succeed before Convert, which takes the destination buffer first. Colour
 * checks read single pixels at bar centres, away from the edges where neighbouring colours share
 * chroma. Deinterlace is called on a converter without Init, since it works on one fixed layout.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "color_converter.h"
#include "picture_quality.h"
#include "test_pattern.h"

namespace {

// At 64 by 32 each of the eight bars is 8 pixels wide, and both sides are even, as the layouts
// with shared chroma need.
constexpr int kW = 64;
constexpr int kH = 32;

// Bars region of the pattern: rows below the barcode, above the moving strip; x at bar centres.
struct Probe {
  int x, y;
};
// Gives one probe per bar, at x = 4, 12, 20 up to 60, on one common row. Clearing the lowest bit
// keeps both coordinates even, so that halving them leads straight to the matching chroma sample.
std::vector<Probe> BarProbes() {
  std::vector<Probe> probes;
  const int top = TestPatternBarcodeRows(kH);
  // The lowest quarter below the barcode is left out, and the row is taken halfway down the rest.
  const int bottom = top + (kH - top) * 3 / 4;
  const int y = ((top + bottom) / 2) & ~1;
  for (int bar = 0; bar < 8; ++bar) probes.push_back({(bar * kW / 8 + kW / 16) & ~1, y});
  return probes;
}

// Widens to 8 bits by repeating the top bits in the low ones, so that full scale stays full scale:
// 31 becomes 248 | 7 = 255, where a plain shift would stop at 248.
int Expand5(int v) { return (v << 3) | (v >> 2); }
int Expand6(int v) { return (v << 2) | (v >> 4); }

TEST(ColorConverter, EveryCaptureLayoutToI420MatchesBt601) {
  const PixelLayout layouts[] = {PixelLayout::I420, PixelLayout::YV12,   PixelLayout::YUYV,  PixelLayout::UYVY,
                                 PixelLayout::YVYU, PixelLayout::RGB555, PixelLayout::BGR24, PixelLayout::RGB32};
  for (PixelLayout layout : layouts) {
    std::vector<BYTE> src(PictureBytes(layout, kW, kH));
    ASSERT_TRUE(GenerateTestPattern(0, kW, kH, layout, false, src.data(), src.size()));
    CVideoColorConverter c;
    ASSERT_TRUE(c.Init(layout, PixelLayout::I420));
    std::vector<BYTE> dst(PictureBytes(PixelLayout::I420, kW, kH));
    ASSERT_EQ(c.Convert(dst.data(), src.data(), kW, kH), 1) << PixelLayoutName(layout);
    for (const Probe& p : BarProbes()) {
      PatternRgb rgb = TestPatternPixel(0, p.x, p.y, kW, kH);
      int r = rgb.r, g = rgb.g, b = rgb.b;
      if (layout == PixelLayout::RGB555) {  // the reference is the 5-bit value as read
        // Drops the three bits that RGB555 cannot store: 191 becomes 23 and then 184. Without this
        // the reference would be brighter than the source the converter reads.
        r = (r >> 3) << 3;
        g = (g >> 3) << 3;
        b = (b >> 3) << 3;
      }
      BYTE Y, U, V;
      Bt601FromRgb(r, g, b, Y, U, V);
      const BYTE gotY = dst[p.y * kW + p.x];
      // The U plane follows the 64 * 32 = 2048 luma bytes with 32 bytes a row. V starts a quarter
      // of the luma size later, at 2560.
      const BYTE gotU = dst[kW * kH + (p.y / 2) * (kW / 2) + p.x / 2];
      const BYTE gotV = dst[kW * kH * 5 / 4 + (p.y / 2) * (kW / 2) + p.x / 2];
      EXPECT_NEAR(gotY, Y, 2) << PixelLayoutName(layout) << " at x " << p.x;
      EXPECT_NEAR(gotU, U, 2) << PixelLayoutName(layout) << " at x " << p.x;
      EXPECT_NEAR(gotV, V, 2) << PixelLayoutName(layout) << " at x " << p.x;
    }
  }
}

TEST(ColorConverter, I420RoundTripThroughRgb) {
  const PixelLayout rgbs[] = {PixelLayout::RGB32, PixelLayout::BGR24};
  std::vector<BYTE> yuv(PictureBytes(PixelLayout::I420, kW * 4, kH * 4));
  ASSERT_TRUE(GenerateTestPattern(3, kW * 4, kH * 4, PixelLayout::I420, false, yuv.data(), yuv.size()));
  for (PixelLayout rgb : rgbs) {
    CVideoColorConverter to, back;
    ASSERT_TRUE(to.Init(PixelLayout::I420, rgb));
    ASSERT_TRUE(back.Init(rgb, PixelLayout::I420));
    std::vector<BYTE> mid(PictureBytes(rgb, kW * 4, kH * 4));
    std::vector<BYTE> again(yuv.size());
    ASSERT_EQ(to.Convert(mid.data(), yuv.data(), kW * 4, kH * 4), 1);
    ASSERT_EQ(back.Convert(again.data(), mid.data(), kW * 4, kH * 4), 1);
    // Measured over the three planes together, so chroma lost by halving and doubling its
    // resolution counts too.
    EXPECT_GT(Psnr(yuv.data(), again.data(), yuv.size()), 40.0) << PixelLayoutName(rgb);
  }
}

TEST(ColorConverter, Rgb565OnBarsKeepsColours) {
  std::vector<BYTE> yuv(PictureBytes(PixelLayout::I420, kW, kH));
  ASSERT_TRUE(GenerateTestPattern(0, kW, kH, PixelLayout::I420, false, yuv.data(), yuv.size()));
  CVideoColorConverter c;
  // This form of Init takes both formats first and then both bit depths. BI_BITFIELDS with 16 bits
  // selects RGB565.
  ASSERT_TRUE(c.Init(FOURCC_I420, BI_BITFIELDS, 12, 16));
  ASSERT_EQ(c.GetDestinationLayout(), PixelLayout::RGB565);
  std::vector<BYTE> out(PictureBytes(PixelLayout::RGB565, kW, kH));
  ASSERT_EQ(c.Convert(out.data(), yuv.data(), kW, kH), 1);
  for (const Probe& p : BarProbes()) {
    const PatternRgb want = TestPatternPixel(0, p.x, p.y, kW, kH);
    // Pixels are stored low byte first, with red in the top five bits, green in the middle six and
    // blue in the low five.
    const unsigned v = out[(p.y * kW + p.x) * 2] | (out[(p.y * kW + p.x) * 2 + 1] << 8);
    // One step of a 5-bit channel is about 8 levels, so a tolerance of 10 allows for the coarse
    // storage plus a little rounding.
    EXPECT_NEAR(Expand5(v >> 11), want.r, 10) << "x " << p.x;
    EXPECT_NEAR(Expand6((v >> 5) & 63), want.g, 10) << "x " << p.x;
    EXPECT_NEAR(Expand5(v & 31), want.b, 10) << "x " << p.x;
  }
}

TEST(ColorConverter, InitTable) {
  struct Case {
    DWORD src;
    int srcBits;
    DWORD dst;
    int dstBits;
    bool ok;
    PixelLayout s, d;
  } cases[] = {
      {BI_RGB, 16, BI_BITFIELDS, 16, true, PixelLayout::RGB555, PixelLayout::RGB565},
      {FOURCC_YUY2, 16, FOURCC_I420, 12, true, PixelLayout::YUYV, PixelLayout::I420},
      {FOURCC_YUYV, 16, BI_RGB, 24, true, PixelLayout::YUYV, PixelLayout::BGR24},
      {FOURCC_UYVY, 16, BI_RGB, 32, true, PixelLayout::UYVY, PixelLayout::RGB32},
      {FOURCC_YV12, 12, FOURCC_YV12, 12, true, PixelLayout::YV12, PixelLayout::YV12},
      {FOURCC_YVYU, 16, FOURCC_UYVY, 16, true, PixelLayout::YVYU, PixelLayout::UYVY},
      {FOURCC_MJPG, 24, FOURCC_I420, 12, false, PixelLayout::I420, PixelLayout::I420},
      {BI_RGB, 8, FOURCC_I420, 12, false, PixelLayout::I420, PixelLayout::I420},
      {FOURCC_I420, 12, BI_RGB, 8, false, PixelLayout::I420, PixelLayout::I420},
  };
  for (const Case& c : cases) {
    // A fresh converter for each row, so a refused Init can't show layouts left by the row before.
    CVideoColorConverter conv;
    // The table lists each format beside its bit depth, while Init wants the two formats first;
    // the arguments are reordered here.
    EXPECT_EQ(conv.Init(c.src, c.dst, c.srcBits, c.dstBits), c.ok);
    // The refused rows expect I420 on both sides, so the layouts are checked after a failed Init
    // too.
    EXPECT_EQ(conv.GetSourceLayout(), c.s);
    EXPECT_EQ(conv.GetDestinationLayout(), c.d);
  }
}

TEST(ColorConverter, SameRgbLayoutKeepsColours) {
  std::vector<BYTE> src(PictureBytes(PixelLayout::BGR24, kW, kH));
  ASSERT_TRUE(GenerateTestPattern(1, kW, kH, PixelLayout::BGR24, false, src.data(), src.size()));
  CVideoColorConverter c;
  ASSERT_TRUE(c.Init(BI_RGB, BI_RGB, 24, 24));
  std::vector<BYTE> dst(src.size());
  ASSERT_EQ(c.Convert(dst.data(), src.data(), kW, kH), 1);
  // With equal layouts the picture must come through byte for byte, not just within a tolerance.
  EXPECT_EQ(src, dst);
}

TEST(ColorConverter, RefusesSizesTheLayoutCannotHold) {
  CVideoColorConverter c;
  ASSERT_TRUE(c.Init(PixelLayout::YUYV, PixelLayout::I420));
  std::vector<BYTE> buf(1024, 0);
  // YUYV stores pixels in pairs that share chroma, so an odd width such as 7 can't be held.
  EXPECT_EQ(c.Convert(buf.data(), buf.data(), 7, 4), 0);
  EXPECT_EQ(c.Convert(buf.data(), buf.data(), 0, 4), 0);
}

TEST(ColorConverter, DeinterlaceFiltersSecondField) {
  // Luma rows alternate 200 / 40: the second field's rows become (-40+800+80+800-40)/8 = 200.
  const int w = 8, h = 8;
  std::vector<BYTE> src(w * h * 3 / 2, 128);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) src[y * w + x] = (y & 1) ? 40 : 200;
  // Zero occurs in neither the expected luma nor the chroma, so a row or plane left unwritten
  // would show up.
  std::vector<BYTE> dst(src.size(), 0);
  CVideoColorConverter c;
  ASSERT_EQ(c.Deinterlace(dst.data(), src.data(), w, h), 1);
  for (int y = 0; y < h; ++y) EXPECT_EQ(dst[y * w + 3], 200) << "row " << y;
  // Chroma must arrive unchanged: the source holds 128 throughout.
  EXPECT_EQ(dst[w * h + 5], 128);
}

TEST(ColorConverter, DeinterlaceRefusesSizesNotMultipleOf4) {
  // The width 6 is even but not a multiple of 4, and the height 8 is acceptable, so the width
  // alone must cause the refusal.
  const int w = 6, h = 8;
  std::vector<BYTE> src(w * h * 3 / 2, 10);
  std::vector<BYTE> dst(src.size(), 77);
  CVideoColorConverter c;
  EXPECT_EQ(c.Deinterlace(dst.data(), src.data(), w, h), 0);
  // A refusal must leave the destination as it was, still holding 77 throughout.
  EXPECT_EQ(dst, std::vector<BYTE>(src.size(), 77));
}

}  // namespace
