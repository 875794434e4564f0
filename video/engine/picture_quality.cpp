/*
 * Averages the squared byte differences and sets them against a peak of 255: off by one everywhere
 * gives 48.13 dB.
 */
#include "picture_quality.h"

#include <cmath>

double Psnr(const BYTE* a, const BYTE* b, size_t count) {
  if (count == 0) return 0.0;
  double sum = 0.0;
  for (size_t i = 0; i < count; ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  // The division below needs a non-zero error.
  if (sum == 0.0) return 99.0;
  const double mse = sum / static_cast<double>(count);
  return 10.0 * std::log10(255.0 * 255.0 / mse);
}
