/*
 * Runs each sample through a recursive filter whose delayed state persists between calls, so one
 * object serves one continuous stream.
 */
#include "dc_block_filter.h"

#include <cmath>

namespace {
constexpr double kA1 = -1.97199877965507;
constexpr double kA2 = 0.97245709697104;
constexpr double kB0 = 0.97482716027204;
// The numerator sums to about 4.58e-6 and the denominator to about 4.58e-4, so a constant input
// shrinks to about 1 %.
constexpr double kB1 = -1.94964974303242;
constexpr double kB2 = kB0;
}  // namespace

double CDcBlockFilter::Filter(double x) {
  m_w0 = x - kA1 * m_w1 - kA2 * m_w2;
  const double y = kB0 * m_w0 + kB1 * m_w1 + kB2 * m_w2;
  m_w2 = m_w1;
  m_w1 = m_w0;
  return y;
}

void CDcBlockFilter::FilterBlock(short* samples, int count) {
  for (int i = 0; i < count; ++i) {
    const double y = Filter(samples[i]);
    if (y >= 32767.0) samples[i] = 32767;
    else if (y <= -32768.0) samples[i] = -32768;
    else samples[i] = static_cast<short>(std::nearbyint(y));
  }
}
