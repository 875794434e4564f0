/*
 * Measures the contrast of two colours from their linear-light luminance, and darkens a colour by
 * bisection on a common scale factor until it reaches a wanted ratio.
 */
#include "text_contrast.h"

#include <algorithm>
#include <cmath>

namespace {

double LinearChannel(int channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double RelativeLuminance(COLORREF c) {
  return 0.2126 * LinearChannel(GetRValue(c)) + 0.7152 * LinearChannel(GetGValue(c)) + 0.0722 * LinearChannel(GetBValue(c));
}

COLORREF Scaled(COLORREF c, double scale) {
  return RGB(static_cast<BYTE>(GetRValue(c) * scale), static_cast<BYTE>(GetGValue(c) * scale),
             static_cast<BYTE>(GetBValue(c) * scale));
}

}  // namespace

double ContrastRatio(COLORREF a, COLORREF b) {
  const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

COLORREF ReadableOn(COLORREF colour, COLORREF background, double ratio) {
  if (ContrastRatio(colour, background) >= ratio) return colour;
  // The largest scale that reads: the ratio grows as the scale falls, so halve the interval.
  double low = 0.0, high = 1.0;
  // White on white at 4.5 ends with the scale just below 119/255, which Scaled truncates to
  // 0x767676, a ratio of about 4.54.
  for (int i = 0; i < 24; ++i) {
    const double mid = (low + high) / 2;
    const COLORREF c = Scaled(colour, mid);
    if (ContrastRatio(c, background) >= ratio) low = mid;
    else high = mid;
  }
  // low is either a scale that passed the test or still 0 (black); high may be one that failed.
  return Scaled(colour, low);
}
