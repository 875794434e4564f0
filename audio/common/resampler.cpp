#include "resampler.h"

#include <cmath>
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
  return static_cast<short>(std::nearbyint(v));  // default rounding: ties to even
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
    m_L = 1;
    while (m_L < 2 * m_h + 1) m_L <<= 1;
    m_mask = m_L - 1;
    m_history.assign(2 * static_cast<size_t>(m_L), 0.0f);
    m_phases.resize(m_p);
    const double i0beta = BesselI0(kBeta);
    for (int i = 0; i < m_p; ++i) {
      const int lo = -m_h;
      const int hi = i == 0 ? m_h : m_h - 1;
      m_phases[i].assign(2 * m_h + 1, 0.0f);
      for (int k = lo; k <= hi; ++k) {
        const double u = k + static_cast<double>(i) / m_p;
        const double a = u / m_h;
        const double w = std::fabs(a) <= 1.0 ? BesselI0(kBeta * std::sqrt(1.0 - a * a)) / i0beta : 0.0;
        m_phases[i][k + m_h] = static_cast<float>(2.0 * fc * Sinc(2.0 * fc * u) * w);
      }
    }
  } catch (const std::bad_alloc&) {
    m_history.clear();
    m_phases.clear();
    return;
  }
  m_pos = 0;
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
  return m_phases[phase][k + m_h];
}

void CResampler::Push(short sample) {
  m_pos = (m_pos - 1) & m_mask;
  const float v = sample;
  m_history[m_pos] = v;
  m_history[m_pos + m_L] = v;
}

float CResampler::PhaseOutput(int phase) const {
  const float* hist = &m_history[m_pos];
  const float* taps = m_phases[phase].data();
  const int n = phase == 0 ? 2 * m_h + 1 : 2 * m_h;
  float sum = 0.0f;
  for (int j = 0; j < n; ++j) sum += hist[j] * taps[j];
  return sum;
}

int CResampler::do_resample(const short* in, uint32_t inputSamples, short* out, int outputSamples) {
  if (!m_valid || outputSamples <= 0 || !in || !out) return 0;
  if (static_cast<int64_t>(outputSamples) * m_q != static_cast<int64_t>(inputSamples) * m_p) return 0;
  const float center = m_phases[0][m_h];
  int o = 0;
  uint32_t n = 0;
  if (m_p == 1) {
    for (int k = 0; k < outputSamples; ++k) {
      Push(in[n++]);
      const double v = m_q == 1 ? static_cast<double>(m_history[m_pos + m_h]) * center : PhaseOutput(0);
      out[o++] = Saturate(v);
      for (int j = 1; j < m_q; ++j) Push(in[n++]);
    }
  } else if (m_q == 1) {
    for (uint32_t k = 0; k < inputSamples; ++k) {
      Push(in[n++]);
      out[o++] = Saturate(static_cast<double>(m_history[m_pos + m_h]) * center);
      for (int i = 1; i < m_p; ++i) out[o++] = Saturate(PhaseOutput(i));
    }
  } else {
    while (n < inputSamples) {
      int64_t t = 0;
      for (int j = 0; j < m_q; ++j) {
        Push(in[n++]);
        while (t / m_p == j) {
          out[o++] = Saturate(PhaseOutput(static_cast<int>(t % m_p)));
          t += m_q;
        }
      }
    }
  }
  return o;
}
