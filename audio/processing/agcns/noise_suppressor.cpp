#include "noise_suppressor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

double ExponentialIntegralE1(double x) {
  if (x <= 0.0) return INFINITY;
  if (x < 1.0) {
    // Series: -gamma - ln x - sum_{k>=1} (-x)^k / (k k!).
    double sum = 0.0;
    double term = 1.0;
    for (int k = 1; k < 200; ++k) {
      term *= -x / k;
      const double add = term / k;
      sum += add;
      if (std::fabs(add) < 1e-17 * std::fabs(sum)) break;
    }
    return -0.57721566490153286 - std::log(x) - sum;
  }
  // Continued fraction (modified Lentz).
  double b = x + 1.0;
  double c = 1e300;
  double d = 1.0 / b;
  double h = d;
  for (int i = 1; i < 1000; ++i) {
    const double a = -static_cast<double>(i) * i;
    b += 2.0;
    d = 1.0 / (a * d + b);
    c = b + a / c;
    const double del = c * d;
    h *= del;
    if (std::fabs(del - 1.0) < 1e-16) break;
  }
  return h * std::exp(-x);
}

namespace {
constexpr int kLsaPoints = 259;
// Decision-directed a-priori SNR: the weight of the previous frame's estimate.
constexpr float kPriorWeight = 0.8f;
// Speech presence per bin: the a-priori SNR smoothed over frames (this weight on the old value)
// and over the bin and its two neighbours; none at or below kPresenceLow, certain at or above
// kPresenceHigh, log-linear between.
constexpr float kPresenceSmoothing = 0.5f;
constexpr float kPresenceLow = 0.5f;
constexpr float kPresenceHigh = 2.0f;
struct LsaTable {
  std::array<double, kLsaPoints> x;
  std::array<double, kLsaPoints> y;
  std::array<double, kLsaPoints> slope;  // (y_{i+1} - y_i) / (x_{i+1} - x_i)
  // For each binary exponent of a double (its 11 bits), the last point at or below the octave's
  // start: the interval of an x in that octave is at most a few points further on (the grid
  // grows by 1.2 a point, nearly four points an octave).
  std::array<int16_t, 2048> octaveStart;
};
int ExponentBits(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return static_cast<int>((bits >> 52) & 0x7FF);
}
const LsaTable& Table() {
  static const LsaTable table = [] {
    LsaTable t{};
    for (int i = 0; i < kLsaPoints; ++i) {
      t.x[i] = 1e-20 * (5.0 * std::pow(1.2, i) - 4.0);
      t.y[i] = std::exp(0.5 * ExponentialIntegralE1(t.x[i]));
    }
    t.y[kLsaPoints - 1] = 1.0;
    for (int i = 0; i + 1 < kLsaPoints; ++i) t.slope[i] = (t.y[i + 1] - t.y[i]) / (t.x[i + 1] - t.x[i]);
    int i = 0;
    for (int e = 0; e < 2048; ++e) {
      const double start = e == 0 ? 0.0 : std::ldexp(1.0, std::min(e, 2046) - 1023);
      while (i + 2 < kLsaPoints && t.x[i + 1] <= start) ++i;
      t.octaveStart[e] = static_cast<int16_t>(i);
    }
    return t;
  }();
  return table;
}
}  // namespace

double LsaFactor(double x) {
  const LsaTable& t = Table();
  if (x <= t.x[0]) return t.y[0];
  if (x >= t.x[kLsaPoints - 1]) return 1.0;
  // The interval x_lo <= x < x_hi, from the start of x's octave on: an octave holds at most four
  // points, so four steps taken without a branch (a data-dependent jump would be mispredicted
  // often) and a loop that never runs find it.
  int lo = t.octaveStart[ExponentBits(x)];
  lo += t.x[lo + 1] <= x;
  lo += t.x[lo + 1] <= x;
  lo += t.x[lo + 1] <= x;
  lo += t.x[lo + 1] <= x;
  while (t.x[lo + 1] <= x) ++lo;
  return t.y[lo] + (x - t.x[lo]) * t.slope[lo];
}

NoiseSuppressor::NoiseSuppressor(int rate, int frameSamples, int level)
    : m_rate(rate),
      m_n(frameSamples),
      m_e(rate / 50),
      m_voicing(frameSamples, rate / 50, 0x9E3779B9u),
      m_noise(frameSamples, 1e-16f),
      m_gain(frameSamples, 0.0f),
      m_prevGamma(frameSamples, 0.0f),
      m_priorSmooth(frameSamples, 0.0f),
      m_mdct(frameSamples, frameSamples / 2),
      m_time(frameSamples),
      m_spec(frameSamples) {
  level = std::clamp(level, 0, 30);
  const double floorDb = std::max(-(level * 3.01 + 9.0), -96.0);
  m_floorGain = std::pow(10.0, floorDb / 20.0);
}

void NoiseSuppressor::Process(const short* in, short* out) {
  m_lastVoicing = m_voicing.Measure(in);
  const int index = static_cast<int>(m_lastVoicing * 100.0);
  const float a = 0.95f + 0.05f * static_cast<float>(SmoothingWeight(index));

  for (int i = 0; i < m_n; ++i) m_time[i] = in[i];
  m_mdct.Forward(m_time.data(), m_spec.data());

  const float floorGain = static_cast<float>(m_floorGain);
  for (int k = 0; k < m_n; ++k) {
    const float x = static_cast<float>(m_spec[k]);
    const float p = x * x + 1e-16f;
    m_noise[k] = a * m_noise[k] + (1.0f - a) * p;
    const float gamma = p / m_noise[k];
    const float fresh = (1.0f - kPriorWeight) * std::max(gamma - 1.0f, 0.0f);
    const float xi =
        m_frames == 0 ? kPriorWeight + fresh : kPriorWeight * (m_gain[k] * m_gain[k] * m_prevGamma[k]) + fresh;
    const float g = xi / (1.0f + xi);
    float gain = g * static_cast<float>(LsaFactor(static_cast<double>(g) * gamma));
    m_prevGamma[k] = gamma;
    gain = std::max(gain, floorGain);
    m_gain[k] = gain;
    m_priorSmooth[k] = kPresenceSmoothing * m_priorSmooth[k] + (1.0f - kPresenceSmoothing) * xi;
  }
  // Where speech is present the bin keeps its log-spectral amplitude gain; where it is absent it
  // goes down to the floor; between, the gain is interpolated in the log domain. Pauses are
  // lowered to the floor while speech keeps the gain the estimator gives it.
  const float logFloor = std::log(floorGain);
  const float logSpan = std::log(kPresenceHigh / kPresenceLow);
  for (int k = 0; k < m_n; ++k) {
    const float local =
        (m_priorSmooth[std::max(k - 1, 0)] + m_priorSmooth[k] + m_priorSmooth[std::min(k + 1, m_n - 1)]) / 3.0f;
    // At the two ends the gain is taken as it is (no logarithm and power to come back to it).
    float applied;
    if (local <= kPresenceLow) {
      applied = floorGain;
    } else if (local >= kPresenceHigh) {
      applied = m_gain[k];
    } else {
      const float presence = std::log(local / kPresenceLow) / logSpan;
      applied = std::exp(presence * std::log(m_gain[k]) + (1.0f - presence) * logFloor);
    }
    m_spec[k] *= applied;
  }

  m_mdct.Inverse(m_spec.data(), m_time.data());
  for (int i = 0; i < m_n; ++i) out[i] = static_cast<short>(std::clamp(m_time[i], -32768.0, 32767.0));
  ++m_frames;
}

double NoiseSuppressor::NoiseEstimateDb() const {
  double sum = 0.0;
  for (float v : m_noise) sum += v;
  // The transform is orthonormal: a bin's power is on the scale of a sample's square.
  return 10.0 * std::log10(sum / m_n + 1e-16) - 20.0 * std::log10(32768.0);
}
