/*
 * Filters in double precision and carries two past values of w from block to block, so blocks must
 * arrive in order and each stream needs its own object.
 */
#include "dc_filter.h"

#include <algorithm>

namespace {
constexpr double kB0 = 0.98167083443634;
constexpr double kB1 = -1.96334051668191;
constexpr double kB2 = 0.98167083443634;
constexpr double kA1 = -1.98601783036738;
constexpr double kA2 = 0.986133191948;
}  // namespace

double DcFilter::Filter(double x) {
  const double w = x - kA1 * m_w1 - kA2 * m_w2;
  const double y = kB0 * w + kB1 * m_w1 + kB2 * m_w2;
  // Shifted first, before m_w1 is overwritten.
  m_w2 = m_w1;
  m_w1 = w;
  return y;
}

void DcFilter::FilterBlock(short* samples, int count) {
  for (int i = 0; i < count; ++i) {
    const double y = std::clamp(Filter(samples[i]), -32768.0, 32767.0);
    samples[i] = static_cast<short>(y);  // conversion truncates toward zero
  }
}
