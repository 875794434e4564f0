#include "voicing_measure.h"

#include <algorithm>
#include <cmath>

namespace {

// sum a[i] b[i] over whole-number samples below 2^16 in size: every product is below 2^32 and every
// partial sum of up to 2^20 of them below 2^53, so the sum is exact in double in any order. Four
// running sums let the compiler keep two vector lanes busy; the integer form needs 64-bit products.
double Correlation(const double* a, const double* b, int n) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    s0 += a[i] * b[i];
    s1 += a[i + 1] * b[i + 1];
    s2 += a[i + 2] * b[i + 2];
    s3 += a[i + 3] * b[i + 3];
  }
  for (; i < n; ++i) s0 += a[i] * b[i];
  return (s0 + s1) + (s2 + s3);
}

}  // namespace

double SmoothingWeight(int i) {
  static const auto table = [] {
    std::vector<double> t(101);
    for (int k = 0; k <= 100; ++k) t[k] = 1.0 / (1.0 + std::exp(-(k - 15) / 5.0));
    return t;
  }();
  return table[std::clamp(i, 0, 100)];
}

VoicingMeasure::VoicingMeasure(int frameSamples, int historySamples, uint32_t seed)
    : m_n(frameSamples),
      m_e(historySamples),
      m_buffer(frameSamples + historySamples, 0),
      m_energy(frameSamples + historySamples + 2, 0),
      m_real(frameSamples + historySamples, 0.0),
      m_random(seed ? seed : 1) {}

uint32_t VoicingMeasure::NextRandom() {
  // xorshift32: a per-instance generator, so instances share nothing and runs repeat exactly.
  uint32_t x = m_random;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  m_random = x;
  return x;
}

double VoicingMeasure::Measure(const short* x) {
  const int n = m_n;
  const int e = m_e;

  // 1. Mean power and the range over the last three frames.
  int64_t sum = 0;
  for (int i = 0; i < n; ++i) sum += static_cast<int64_t>(x[i]) * x[i];
  const int64_t p = sum / n;
  m_ring[0] = m_ring[1];
  m_ring[1] = m_ring[2];
  m_ring[2] = p;
  int64_t pmin = std::min({m_ring[0], m_ring[1], m_ring[2]});
  int64_t pmax = std::max({m_ring[0], m_ring[1], m_ring[2]});
  if (pmin < 1) {
    pmin = 327;
    pmax = 359;
  }
  const double range = 10.0 * std::log10(static_cast<double>(pmax) + 1e-16) -
                       10.0 * std::log10(static_cast<double>(pmin) + 1e-16);

  // 2. Dither amplitude.
  const int u = std::clamp(static_cast<int>(std::sqrt(static_cast<double>(pmin) + 1.0)), 327, 2067);

  // 3. History: the samples before this frame, time-reversed (the previous frame's reversed start).
  if (e > 0) {
    std::copy_backward(m_buffer.begin(), m_buffer.begin() + std::min(e, n), m_buffer.begin() + n + std::min(e, n));
  }
  for (int i = 0; i < n; ++i) {
    const int dither = static_cast<int>(NextRandom() % static_cast<uint32_t>(2 * u)) - u;
    m_buffer[i] = x[n - 1 - i] + dither;
  }
  for (int i = 0; i < n + e; ++i) m_energy[i] = static_cast<int64_t>(m_buffer[i]) * m_buffer[i];
  for (int i = 0; i < n + e; ++i) m_real[i] = m_buffer[i];

  // 4. Best normalised correlation over even lags 20..E-1.
  double f = 1.0;
  for (int i = 0; i < n; ++i) f += static_cast<double>(m_energy[i]);
  double best = 1e-16;
  const int firstLag = 20;
  if (firstLag < e) {
    double w = 1.0;
    for (int i = 0; i < n; ++i) w += static_cast<double>(m_energy[i + firstLag]);
    for (int lag = firstLag; lag < e; lag += 2) {
      if (lag > firstLag) {
        // Slide the window two samples: drop the two oldest squares, add the two newest.
        w += static_cast<double>(m_energy[n + lag - 2] + m_energy[n + lag - 1] - m_energy[lag - 2] - m_energy[lag - 1]);
      }
      const double c = Correlation(m_real.data(), m_real.data() + lag, n);
      if (c > 0) best = std::max(best, c * c / w);
    }
  }
  double v = std::sqrt(best / f);

  // 5. Quiet frames count half; steady frames less, jumping frames more.
  if (10.0 * std::log10(f / n + 2e-16) < 90.309 - 45.0) v *= 0.5;
  if (range < 2.0) v *= 0.7;
  if (range > 8.0) v *= 1.2;
  return std::clamp(v, 0.0001, 0.9999);
}
