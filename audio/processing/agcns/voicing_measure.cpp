#include "voicing_measure.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// sum a[i] b[i] over whole-number samples below 2^16 in size: every product is below 2^32 and every
// partial sum of up to 2^20 of them below 2^53, so the sum is exact in double in any order (and a
// fused multiply-add rounds nothing either): every form below gives the same value.
typedef double Lanes __attribute__((vector_size(16)));

double CorrelationSse2(const double* a, const double* b, int n) {
  const auto load = [](const double* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  Lanes s0 = {0, 0}, s1 = s0, s2 = s0, s3 = s0;
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    s0 += load(a + i) * load(b + i);
    s1 += load(a + i + 2) * load(b + i + 2);
    s2 += load(a + i + 4) * load(b + i + 4);
    s3 += load(a + i + 6) * load(b + i + 6);
  }
  const Lanes s = (s0 + s1) + (s2 + s3);
  double sum = s[0] + s[1];
  for (; i < n; ++i) sum += a[i] * b[i];
  return sum;
}

// The same four lanes wide with fused multiply-adds, on processors that have them.
__attribute__((target("avx2,fma"))) double CorrelationAvx2(const double* a, const double* b, int n) {
  // Eight running sums: a multiply-add waits four cycles for its sum, and two start each cycle.
  __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0, s6 = s0, s7 = s0;
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    s0 = _mm256_fmadd_pd(_mm256_loadu_pd(a + i), _mm256_loadu_pd(b + i), s0);
    s1 = _mm256_fmadd_pd(_mm256_loadu_pd(a + i + 4), _mm256_loadu_pd(b + i + 4), s1);
    s2 = _mm256_fmadd_pd(_mm256_loadu_pd(a + i + 8), _mm256_loadu_pd(b + i + 8), s2);
    s3 = _mm256_fmadd_pd(_mm256_loadu_pd(a + i + 12), _mm256_loadu_pd(b + i + 12), s3);
    s4 = _mm256_fmadd_pd(_mm256_loadu_pd(a + i + 16), _mm256_loadu_pd(b + i + 16), s4);
    s5 = _mm256_fmadd_pd(_mm256_loadu_pd(a + i + 20), _mm256_loadu_pd(b + i + 20), s5);
    s6 = _mm256_fmadd_pd(_mm256_loadu_pd(a + i + 24), _mm256_loadu_pd(b + i + 24), s6);
    s7 = _mm256_fmadd_pd(_mm256_loadu_pd(a + i + 28), _mm256_loadu_pd(b + i + 28), s7);
  }
  for (; i + 4 <= n; i += 4) s0 = _mm256_fmadd_pd(_mm256_loadu_pd(a + i), _mm256_loadu_pd(b + i), s0);
  const __m256d s = _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(s0, s1), _mm256_add_pd(s2, s3)),
                                  _mm256_add_pd(_mm256_add_pd(s4, s5), _mm256_add_pd(s6, s7)));
  alignas(32) double lanes[4];
  _mm256_store_pd(lanes, s);
  double sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
  for (; i < n; ++i) sum += a[i] * b[i];
  return sum;
}

using CorrelationFn = double (*)(const double*, const double*, int);
CorrelationFn PickCorrelation() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? CorrelationAvx2 : CorrelationSse2;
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
  // r mod 2u by one 128-bit product instead of a division a sample: with M = floor((2^64 - 1) / d)
  // + 1, the remainder of any 32-bit r is the high half of (M r mod 2^64) d (exact for every r).
  const uint64_t d = static_cast<uint64_t>(2 * u);
  const uint64_t magic = UINT64_MAX / d + 1;
  for (int i = 0; i < n; ++i) {
    const uint64_t low = magic * NextRandom();
    const int dither = static_cast<int>((static_cast<unsigned __int128>(low) * d) >> 64) - u;
    m_buffer[i] = x[n - 1 - i] + dither;
  }
  for (int i = 0; i < n + e; ++i) m_energy[i] = static_cast<int64_t>(m_buffer[i]) * m_buffer[i];
  for (int i = 0; i < n + e; ++i) m_real[i] = m_buffer[i];

  // 4. Best normalised correlation over even lags 20..E-1.
  double f = 1.0;
  for (int i = 0; i < n; ++i) f += static_cast<double>(m_energy[i]);
  double best = 1e-16;
  const int firstLag = 20;
  static const CorrelationFn correlation = PickCorrelation();
  if (firstLag < e) {
    double w = 1.0;
    for (int i = 0; i < n; ++i) w += static_cast<double>(m_energy[i + firstLag]);
    for (int lag = firstLag; lag < e; lag += 2) {
      if (lag > firstLag) {
        // Slide the window two samples: drop the two oldest squares, add the two newest.
        w += static_cast<double>(m_energy[n + lag - 2] + m_energy[n + lag - 1] - m_energy[lag - 2] - m_energy[lag - 1]);
      }
      const double c = correlation(m_real.data(), m_real.data() + lag, n);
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
