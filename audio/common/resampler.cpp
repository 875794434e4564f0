#include "resampler.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr int64_t kFractionBound = 268435455;
// Kaiser's rules for 80 dB stop-band attenuation: length factor (80 - 7.95) / 14.36 and beta.
constexpr double kLengthFactor = 5.0174094707520895;
constexpr double kBeta = 7.85726;
// Filters above this many taps are refused like an allocation failure.
constexpr int64_t kMaxTotalTaps = int64_t(1) << 24;

double BesselI0(double x) {
  double sum = 1.0;
  double term = 1.0;
  const double half = x / 2.0;
  for (int k = 1; k < 500; ++k) {
    term *= half / k;
    const double sq = term * term;
    sum += sq;
    if (sq <= 1e-16 * sum) break;
  }
  return sum;
}

double Sinc(double x) {
  if (x == 0.0) return 1.0;
  if (x == std::floor(x)) return 0.0;
  return std::sin(M_PI * std::fmod(x, 2.0)) / (M_PI * x);
}

short Saturate(double v) {
  if (v >= 32767.0) return 32767;
  if (v <= -32768.0) return -32768;
  // Round to nearest, ties to even: adding and taking away 1.5 x 2^52 leaves no fraction bits in
  // between (the default rounding mode rounds there), without a call into the maths library.
  constexpr double kRound = 6755399441055744.0;
  return static_cast<short>((v + kRound) - kRound);
}

// Taps of a phase and history reads are padded to a multiple of this many floats.
constexpr int kLanes = 8;
// Inputs converted at a time.
constexpr int kBlock = 1024;

// sum a[j] b[j] for j < n, n a multiple of kLanes: running sums in several vector lanes, so the
// additions do not wait for one another. The order of the additions is the converter's own; the
// result is rounded to 16 bits.
float DotSse(const float* a, const float* b, int n) {
  typedef float V __attribute__((vector_size(16)));
  const auto load = [](const float* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  V s0 = {0, 0, 0, 0}, s1 = s0, s2 = s0, s3 = s0;
  int j = 0;
  for (; j + 16 <= n; j += 16) {
    s0 += load(a + j) * load(b + j);
    s1 += load(a + j + 4) * load(b + j + 4);
    s2 += load(a + j + 8) * load(b + j + 8);
    s3 += load(a + j + 12) * load(b + j + 12);
  }
  for (; j < n; j += 4) s0 += load(a + j) * load(b + j);
  const V s = (s0 + s1) + (s2 + s3);
  return (s[0] + s[1]) + (s[2] + s[3]);
}

// The same eight lanes wide with fused multiply-adds, on processors that have them.
__attribute__((target("avx2,fma"))) float DotAvx2(const float* a, const float* b, int n) {
  __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
  int j = 0;
  for (; j + 32 <= n; j += 32) {
    s0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + j), _mm256_loadu_ps(b + j), s0);
    s1 = _mm256_fmadd_ps(_mm256_loadu_ps(a + j + 8), _mm256_loadu_ps(b + j + 8), s1);
    s2 = _mm256_fmadd_ps(_mm256_loadu_ps(a + j + 16), _mm256_loadu_ps(b + j + 16), s2);
    s3 = _mm256_fmadd_ps(_mm256_loadu_ps(a + j + 24), _mm256_loadu_ps(b + j + 24), s3);
  }
  for (; j < n; j += 8) s0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + j), _mm256_loadu_ps(b + j), s0);
  const __m256 s = _mm256_add_ps(_mm256_add_ps(s0, s1), _mm256_add_ps(s2, s3));
  const __m128 h = _mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, h);
  return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

using DotFn = float (*)(const float*, const float*, int);
DotFn PickDot() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? DotAvx2 : DotSse;
}

}  // namespace

void CResampler::RationalApprox(double ratio, int* p, int* q) {
  const double x0 = std::fabs(ratio);
  int64_t p2 = 0, q2 = 1;  // convergent k-2
  int64_t p1 = 1, q1 = 0;  // convergent k-1
  double x = x0;
  for (int iter = 0; iter < 64; ++iter) {
    const double af = std::floor(x);
    if (af > static_cast<double>(kFractionBound)) {
      // The next convergent would pass the bound whatever came before.
      if (q1 == 0) { p1 = kFractionBound; q1 = 1; }
      break;
    }
    const int64_t a = static_cast<int64_t>(af);
    const int64_t pn = a * p1 + p2;
    const int64_t qn = a * q1 + q2;
    if (pn > kFractionBound || qn > kFractionBound) {
      // Best semiconvergent within the bounds, when it is nearer than the last convergent.
      int64_t t = std::numeric_limits<int64_t>::max();
      if (p1 > 0) t = std::min(t, (kFractionBound - p2) / p1);
      if (q1 > 0) t = std::min(t, (kFractionBound - q2) / q1);
      if (t > 0 && q1 > 0) {
        const int64_t ps = t * p1 + p2, qs = t * q1 + q2;
        const double es = std::fabs(static_cast<double>(ps) / qs - x0);
        const double el = std::fabs(static_cast<double>(p1) / q1 - x0);
        if (es < el) { p1 = ps; q1 = qs; }
      }
      break;
    }
    p2 = p1; q2 = q1;
    p1 = pn; q1 = qn;
    if (static_cast<double>(p1) / static_cast<double>(q1) == x0) break;
    const double frac = x - af;
    if (frac == 0.0) break;
    x = 1.0 / frac;
  }
  if (q1 == 0) { p1 = 1; q1 = 1; }
  if (p1 == 0) { p1 = 1; q1 = kFractionBound; }
  *p = static_cast<int>(ratio < 0 ? -p1 : p1);
  *q = static_cast<int>(q1);
}

CResampler::CResampler(double ratio, int quality) {
  if (!(ratio > 0.0) || !std::isfinite(ratio)) ratio = 1.0;
  m_ratio = ratio;
  if (quality < 0) quality = 0;
  if (quality > 2) quality = 2;
  RationalApprox(ratio, &m_p, &m_q);

  const double fc = 0.5 * std::min(ratio, 1.0);
  const double tw = quality == 0 ? 0.125 : 0.15;
  const int maxHalf = quality == 0 ? 64 : (quality == 1 ? 32 : 24);
  const double e = std::ceil(kLengthFactor * m_p / (tw * fc));
  const double hEst = std::ceil(e / (2.0 * m_p));
  m_h = hEst > maxHalf ? maxHalf : static_cast<int>(hEst);
  if (m_h < 1) m_h = 1;

  const int64_t taps = static_cast<int64_t>(m_p) * (2 * m_h + 1);
  if (taps > kMaxTotalTaps) return;  // refused as the memory would be
  try {
    m_padded = (2 * m_h + 1 + kLanes - 1) / kLanes * kLanes;
    // Zeroed: the history before the first sample, and what the padded taps reach past a block.
    m_line.assign(2 * static_cast<size_t>(m_h) + kBlock + static_cast<size_t>(m_padded), 0.0f);
    m_taps.resize(m_p);
    const double i0beta = BesselI0(kBeta);
    for (int i = 0; i < m_p; ++i) {
      const int lo = -m_h;
      const int hi = i == 0 ? m_h : m_h - 1;
      m_taps[i].assign(m_padded, 0.0f);  // past 2h + 1, and tap +h of the later phases, 0
      for (int k = lo; k <= hi; ++k) {
        const double u = k + static_cast<double>(i) / m_p;
        const double a = u / m_h;
        const double w = std::fabs(a) <= 1.0 ? BesselI0(kBeta * std::sqrt(1.0 - a * a)) / i0beta : 0.0;
        // Tap k weighs the sample h + k before the newest: the (h - k)-th of the window, oldest first.
        m_taps[i][m_h - k] = static_cast<float>(2.0 * fc * Sinc(2.0 * fc * u) * w);
      }
    }
  } catch (const std::bad_alloc&) {
    m_line.clear();
    m_taps.clear();
    return;
  }
  m_valid = true;
}

CResampler::~CResampler() = default;

std::unique_ptr<CResampler> CResampler::Create(double ratio, int quality) {
  std::unique_ptr<CResampler> r(new (std::nothrow) CResampler(ratio, quality));
  if (!r || !r->IsValid()) return nullptr;
  return r;
}

float CResampler::GetTap(int phase, int k) const {
  if (!m_valid || phase < 0 || phase >= m_p || k < -m_h || k > m_h) return 0.0f;
  return m_taps[phase][m_h - k];
}

int CResampler::do_resample(const short* in, uint32_t inputSamples, short* out, int outputSamples) {
  if (!m_valid || outputSamples <= 0 || !in || !out) return 0;
  if (static_cast<int64_t>(outputSamples) * m_q != static_cast<int64_t>(inputSamples) * m_p) return 0;
  static const DotFn dot = PickDot();
  const int span = 2 * m_h;  // samples of a window before its newest one
  float* line = m_line.data();
  const float center = m_taps[0][m_h];
  int o = 0;
  // Where the conversion stands in the current group of q inputs: the input's number in it and
  // the running total t (outputs while floor(t / p) equals that number, phase t mod p).
  int64_t j = 0, t = 0;
  for (uint32_t n = 0; n < inputSamples;) {
    // The block's samples as floats after the span before them, all at once: the sums below
    // read them long after they were written.
    const int count = static_cast<int>(std::min<uint32_t>(inputSamples - n, kBlock));
    for (int k = 0; k < count; ++k) line[span + k] = in[n + k];
    for (int k = 0; k < count; ++k) {
      const float* window = line + k;  // 2h + 1 samples, the newest at window[span]
      if (m_p == 1) {
        // Pure decimation: the first input of each group gives phase 0.
        if (j == 0) {
          const double v = m_q == 1 ? static_cast<double>(window[m_h]) * center : dot(window, m_taps[0].data(), m_padded);
          out[o++] = Saturate(v);
        }
      } else if (m_q == 1) {
        // Pure interpolation: every input gives phases 0, 1, ..., p - 1; phase 0 is the input
        // delayed by h samples.
        out[o++] = Saturate(static_cast<double>(window[m_h]) * center);
        for (int i = 1; i < m_p; ++i) out[o++] = Saturate(dot(window, m_taps[i].data(), m_padded));
      } else {
        while (t / m_p == j) {
          out[o++] = Saturate(dot(window, m_taps[static_cast<int>(t % m_p)].data(), m_padded));
          t += m_q;
        }
      }
      if (++j == m_q) j = t = 0;
    }
    // The last 2h samples stay for the next block or call.
    std::memmove(line, line + count, sizeof(float) * static_cast<size_t>(span));
    n += static_cast<uint32_t>(count);
  }
  return o;
}
