/*
 * Computes each pixel's colour in TestPatternPixel, then GenerateTestPattern packs the colours
 * into the layout asked for. ReadTestPatternNumber does the reverse for the barcode alone,
 * sampling one row of luma. Drawing and reading agree only because both take the cell width from
 * kBarcodeBits and the band height from TestPatternBarcodeRows, so a change to the barcode's
 * geometry or bit order must be made on both sides.
 */
#include "test_pattern.h"

#include "byte_order.h"

#include <cstring>
#include <vector>

namespace {

// 75 % colour bars: white, yellow, cyan, green, magenta, red, blue, black.
constexpr PatternRgb kBars[8] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                 {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {0, 0, 0}};

constexpr int kBarcodeBits = 32;


}  // namespace

// An eighth of the height, at least 8 rows but no more than the picture has, rounded down to even
// so that the band ends on a chroma row boundary. A height of 288 gives 36, 100 gives 12 and 40
// gives 8.
int TestPatternBarcodeRows(int height) {
  int rows = height / 8;
  if (rows < 8) rows = 8;
  if (rows > height) rows = height;
  return rows & ~1;
}

PatternRgb TestPatternPixel(uint32_t frameNumber, int x, int y, int width, int height) {
  const int barcodeRows = TestPatternBarcodeRows(height);
  if (y < barcodeRows) {
    // Cells are whole pixels: a width of 176 gives 5, so the code fills 160 columns and the last
    // 16 stay black. Below 32 pixels there is no cell and the band is black.
    const int cell = width / kBarcodeBits;
    if (cell <= 0) return {0, 0, 0};
    const int bit = x / cell;
    if (bit >= kBarcodeBits) return {0, 0, 0};
    const bool one = (frameNumber >> (kBarcodeBits - 1 - bit)) & 1u;
    return one ? PatternRgb{255, 255, 255} : PatternRgb{0, 0, 0};
  }
  // For height 288 the bars take 252 * 3 / 4 = 189 rows and end at row 225, leaving 63 for the
  // strip.
  const int barsEnd = barcodeRows + (height - barcodeRows) * 3 / 4;
  if (y < barsEnd) {
    int bar = x * 8 / width;
    if (bar > 7) bar = 7;
    return kBars[bar];
  }
  // Moving strip: a textured band (deterministic noise of moderate amplitude over a ramp) that
  // scrolls four pixels per frame; the noise changes every frame, so that coding it costs real bits.
  const uint32_t sx = static_cast<uint32_t>(x) + frameNumber * 4u;
  // Halving sx and y gives each 2x2 block one hash, the size of an I420 chroma sample. Unsigned
  // arithmetic wraps, so the result is the same everywhere.
  uint32_t hsh = (sx / 2) * 0x9E3779B1u ^ (static_cast<uint32_t>(y) / 2) * 0x85EBCA77u ^ frameNumber * 0x27D4EB2Fu;
  hsh ^= hsh >> 15;
  hsh *= 0xC2B2AE3Du;
  hsh ^= hsh >> 13;
  // A ramp from 64 to 191 that rises by one every 4 pixels and repeats after 512.
  const int base = static_cast<int>((sx / 4) & 0x7F) + 64;
  auto clamp = [](int v) { return static_cast<BYTE>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
  // Noise from -32 to 31 on red; green gets -16 to 15 and blue half of red's.
  const int n = static_cast<int>(hsh & 63) - 32;
  return {clamp(base + n), clamp(base + static_cast<int>((hsh >> 8) & 31) - 16), clamp(255 - base + n / 2)};
}

void Bt601FromRgb(int r, int g, int b, BYTE& y, BYTE& u, BYTE& v) {
  // Integer BT.601 (studio range) as commonly tabulated: Y 16..235, U and V 16..240.
  y = static_cast<BYTE>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
  // The weights of U and of V each sum to zero, so any grey gives exactly 128. White gives Y 235.
  u = static_cast<BYTE>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
  v = static_cast<BYTE>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
}

bool GenerateTestPattern(uint32_t frameNumber, int width, int height, PixelLayout layout, bool bottomUp, BYTE* out,
                         size_t room) {
  const size_t bytes = PictureBytes(layout, width, height);
  if (bytes == 0 || out == nullptr || room < bytes) return false;
  // Rows top first into Y/U/V or packed pixels; then flipped when asked.
  const size_t luma = static_cast<size_t>(width) * height;
  // The whole picture is held as RGB, top row first, so chroma can average neighbouring pixels;
  // bottomUp changes only where rows are written.
  std::vector<PatternRgb> rgb(luma);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) rgb[static_cast<size_t>(y) * width + x] = TestPatternPixel(frameNumber, x, y, width, height);
  auto at = [&](int x, int y) -> const PatternRgb& { return rgb[static_cast<size_t>(y) * width + x]; };
  auto row = [&](int y) { return bottomUp ? height - 1 - y : y; };

  switch (layout) {
    case PixelLayout::I420:
    case PixelLayout::YV12: {
      BYTE* yp = out;
      BYTE* up = out + luma;
      BYTE* vp = up + luma / 4;
      // YV12 differs from I420 only in having the V plane first.
      if (layout == PixelLayout::YV12) std::swap(up, vp);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          BYTE Y, U, V;
          Bt601FromRgb(at(x, y).r, at(x, y).g, at(x, y).b, Y, U, V);
          yp[static_cast<size_t>(row(y)) * width + x] = Y;
        }
      for (int y = 0; y < height; y += 2) {
        // Bottom-up, luma rows 0 and 1 of a 288-row picture land in rows 287 and 286, and their
        // chroma in row 143, the last.
        const int cy = bottomUp ? (height - 2 - y) / 2 : y / 2;
        for (int x = 0; x < width; x += 2) {
          int su = 0, sv = 0;
          for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) {
              BYTE Y, U, V;
              Bt601FromRgb(at(x + dx, y + dy).r, at(x + dx, y + dy).g, at(x + dx, y + dy).b, Y, U, V);
              su += U;
              sv += V;
            }
          // Adding 2 rounds to nearest: a sum of 10 gives 3.
          up[static_cast<size_t>(cy) * (width / 2) + x / 2] = static_cast<BYTE>((su + 2) / 4);
          vp[static_cast<size_t>(cy) * (width / 2) + x / 2] = static_cast<BYTE>((sv + 2) / 4);
        }
      }
      return true;
    }
    case PixelLayout::YUYV:
    case PixelLayout::UYVY:
    case PixelLayout::YVYU:
      for (int y = 0; y < height; ++y) {
        BYTE* line = out + static_cast<size_t>(row(y)) * width * 2;
        for (int x = 0; x < width; x += 2) {
          BYTE y0, u0, v0, y1, u1, v1;
          Bt601FromRgb(at(x, y).r, at(x, y).g, at(x, y).b, y0, u0, v0);
          Bt601FromRgb(at(x + 1, y).r, at(x + 1, y).g, at(x + 1, y).b, y1, u1, v1);
          // Two neighbouring pixels share one U and one V, averaged with halves rounded up.
          const BYTE u = static_cast<BYTE>((u0 + u1 + 1) / 2);
          const BYTE v = static_cast<BYTE>((v0 + v1 + 1) / 2);
          BYTE* p = line + x * 2;
          if (layout == PixelLayout::YUYV) {
            p[0] = y0; p[1] = u; p[2] = y1; p[3] = v;
          } else if (layout == PixelLayout::UYVY) {
            p[0] = u; p[1] = y0; p[2] = v; p[3] = y1;
          } else {
            p[0] = y0; p[1] = v; p[2] = y1; p[3] = u;
          }
        }
      }
      return true;
    case PixelLayout::RGB555:
    case PixelLayout::RGB565:
    case PixelLayout::BGR24:
    case PixelLayout::RGB32: {
      const int bpp = layout == PixelLayout::BGR24 ? 3 : (layout == PixelLayout::RGB32 ? 4 : 2);
      for (int y = 0; y < height; ++y) {
        BYTE* line = out + static_cast<size_t>(row(y)) * width * bpp;
        for (int x = 0; x < width; ++x) {
          const PatternRgb& c = at(x, y);
          BYTE* p = line + x * bpp;
          if (layout == PixelLayout::RGB555) {
            // Five bits a channel: 191 becomes 23, so the white bar is 0x5EF7.
            PutU16(p, static_cast<uint16_t>(((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3)));
          } else if (layout == PixelLayout::RGB565) {
            PutU16(p, static_cast<uint16_t>(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3)));
          } else {
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
            if (bpp == 4) p[3] = 0;
          }
        }
      }
      return true;
    }
    case PixelLayout::Unknown: break;
  }
  return false;
}

bool ReadTestPatternNumber(const BYTE* luma, int width, int height, uint32_t& frameNumber) {
  // At the smallest size a cell is 2 pixels wide and the band 8 rows high, so row 4 is read.
  if (luma == nullptr || width < 64 || height < 16) return false;
  const int cell = width / kBarcodeBits;
  const int y = TestPatternBarcodeRows(height) / 2;
  uint32_t n = 0;
  for (int bit = 0; bit < kBarcodeBits; ++bit) {
    // The middle of the cell, away from edges blurred by coding: at width 352 the samples run from
    // x = 5 to x = 346.
    const int x = bit * cell + cell / 2;
    // Black is 16 and white 235 in luma, so 128 leaves wide room for coding error on both sides.
    n = (n << 1) | (luma[static_cast<size_t>(y) * width + x] >= 128 ? 1u : 0u);
  }
  frameNumber = n;
  return true;
}
