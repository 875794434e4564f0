#include "pattern_finder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "test_pattern.h"

namespace {

constexpr int kBars = 8;
constexpr int kBarcodeBits = 32;
constexpr int kColourTolerance = 40;
constexpr int kMinBarWidth = 3;
constexpr int kGapPixels = 3;    // blended pixels between two bars of a scaled picture
constexpr int kSameColumn = 3;   // rows of one picture start and end within this many pixels
constexpr int kMinRows = 5;      // rows of bars a picture needs (every second row is looked at)

struct Run {
  int bar, begin, end;
};

std::vector<PatternRgb> BarColours() {
  // The pattern's own colours at half height of a 320 x 240 picture, one per bar.
  std::vector<PatternRgb> colours;
  for (int bar = 0; bar < kBars; ++bar) colours.push_back(TestPatternPixel(0, (2 * bar + 1) * 20, 120, 320, 240));
  return colours;
}

int BarOf(QRgb pixel, const std::vector<PatternRgb>& colours) {
  for (int bar = 0; bar < kBars; ++bar) {
    const PatternRgb& c = colours[bar];
    if (std::abs(qRed(pixel) - c.r) < kColourTolerance && std::abs(qGreen(pixel) - c.g) < kColourTolerance &&
        std::abs(qBlue(pixel) - c.b) < kColourTolerance)
      return bar;
  }
  return -1;
}

// Runs of pixels of one bar colour along a row.
std::vector<Run> RunsOf(const QImage& img, int y, const std::vector<PatternRgb>& colours) {
  std::vector<Run> runs;
  const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
  for (int x = 0; x < img.width();) {
    const int bar = BarOf(row[x], colours);
    int end = x + 1;
    while (end < img.width() && BarOf(row[end], colours) == bar) ++end;
    if (bar >= 0 && end - x >= kMinBarWidth) runs.push_back({bar, x, end});
    x = end;
  }
  return runs;
}

// Where the eight bars follow each other in order along a row: the picture's columns.
std::vector<std::pair<int, int>> BarsInRow(const QImage& img, int y, const std::vector<PatternRgb>& colours) {
  std::vector<std::pair<int, int>> found;
  const std::vector<Run> runs = RunsOf(img, y, colours);
  for (size_t i = 0; i + kBars <= runs.size(); ++i) {
    bool ordered = true;
    for (int b = 0; b < kBars && ordered; ++b) {
      const Run& r = runs[i + b];
      ordered = r.bar == b && (b == 0 || r.begin - runs[i + b - 1].end <= kGapPixels);
    }
    if (!ordered) continue;
    // Bars 1-6 are bounded on both sides: their starts give the bar width; the outer two bars may
    // run into a background of their colour.
    const double barWidth = double(runs[i + 7].begin - runs[i + 1].begin) / 6.0;
    bool even = true;
    for (int b = 1; b < 7 && even; ++b) {
      const int w = runs[i + b].end - runs[i + b].begin;
      even = std::abs(w - barWidth) <= barWidth / 3 + kGapPixels;
    }
    if (!even) continue;
    const int left = static_cast<int>(std::lround(runs[i + 1].begin - barWidth));
    found.emplace_back(left, static_cast<int>(std::lround(left + kBars * barWidth)));
  }
  return found;
}

int Luma(QRgb p) {
  BYTE y, u, v;
  Bt601FromRgb(qRed(p), qGreen(p), qBlue(p), y, u, v);
  return y;
}

// The barcode along row y of the picture; nothing when a cell is neither clearly black nor white.
std::optional<uint32_t> BarcodeAt(const QImage& img, const PatternPicture& p, int y) {
  if (y < 0 || y >= img.height() || p.left < 0 || p.right > img.width()) return std::nullopt;
  const double cell = double(p.right - p.left) / kBarcodeBits;
  uint32_t n = 0;
  for (int bit = 0; bit < kBarcodeBits; ++bit) {
    const int x = p.left + static_cast<int>((bit + 0.5) * cell);
    const int luma = Luma(img.pixel(x, y));
    if (luma > 80 && luma < 170) return std::nullopt;
    n = (n << 1) | (luma >= 128 ? 1u : 0u);
  }
  return n;
}

}  // namespace

std::vector<PatternPicture> FindPatternPictures(const QImage& shot) {
  const QImage img = shot.convertToFormat(QImage::Format_RGB32);
  const std::vector<PatternRgb> colours = BarColours();
  std::vector<PatternPicture> candidates;
  std::vector<int> rows;
  for (int y = 0; y < img.height(); y += 2) {
    for (const auto& [left, right] : BarsInRow(img, y, colours)) {
      size_t k = 0;
      while (k < candidates.size() && !(std::abs(candidates[k].left - left) <= kSameColumn &&
                                        std::abs(candidates[k].right - right) <= kSameColumn &&
                                        y - candidates[k].barsBottom <= 4))
        ++k;
      if (k == candidates.size()) {
        candidates.push_back({left, right, y, y, 0});
        rows.push_back(0);
      }
      candidates[k].barsBottom = y;
      ++rows[k];
    }
  }
  std::vector<PatternPicture> pictures;
  for (size_t k = 0; k < candidates.size(); ++k) {
    PatternPicture p = candidates[k];
    if (rows[k] < kMinRows) continue;
    // The barcode band above the bars is 4/21 of their height (an eighth of the picture over
    // three quarters of the rest); its middle row first, then rows nearer the bars (a cell's name
    // label may cover the top of the band).
    const int band = (p.barsBottom - p.barsTop) * 4 / 21;
    std::optional<uint32_t> frame = BarcodeAt(img, p, p.barsTop - band / 2);
    if (!frame) frame = BarcodeAt(img, p, p.barsTop - band / 4);
    if (!frame) frame = BarcodeAt(img, p, p.barsTop - 2);
    if (!frame) continue;
    p.frame = *frame;
    pictures.push_back(p);
  }
  return pictures;
}
