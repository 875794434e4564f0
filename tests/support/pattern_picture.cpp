/*
 * Checks a picture against the test pattern by sampling bar colours, and recovers its frame number
 * by converting the picture to a luma plane for the barcode reader.
 */
#include "pattern_picture.h"

#include <QColor>
#include <cstdlib>
#include <vector>

#include "test_pattern.h"

int PatternBarsMatching(const QImage& picture) {
  int matching = 0;
  const int y = picture.height() / 2;
  for (int bar = 0; bar < 8; ++bar) {
    // The middle of each bar, away from edges blurred by scaling: at width 640, bar 0 is sampled
    // at x 40 and bar 7 at x 600.
    const int x = (2 * bar + 1) * picture.width() / 16;
    const PatternRgb want = TestPatternPixel(0, x, y, picture.width(), picture.height());
    const QColor got = picture.pixelColor(x, y);
    if (std::abs(got.red() - want.r) < 48 && std::abs(got.green() - want.g) < 48 && std::abs(got.blue() - want.b) < 48)
      ++matching;
  }
  return matching;
}

long long PatternNumberOf(const QImage& picture) {
  const int width = picture.width(), height = picture.height();
  std::vector<BYTE> luma(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const QRgb p = picture.pixel(x, y);
      BYTE Y, U, V;
      Bt601FromRgb(qRed(p), qGreen(p), qBlue(p), Y, U, V);
      luma[static_cast<size_t>(y) * width + x] = Y;
    }
  uint32_t n = 0;
  return ReadTestPatternNumber(luma.data(), width, height, n) ? static_cast<long long>(n) : -1;
}
