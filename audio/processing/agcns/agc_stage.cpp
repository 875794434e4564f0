/*
 * Tracks speech power and noise floor and moves the gain towards a target derived from them.
 * Process measures voicing and power on the input before changing it, decides between speech and
 * pause, picks the target gain and smoothing factor, then scales the samples in place. Levels,
 * gain and clip penalty carry over between calls, so frames must come in order and each stream
 * needs its own object.
 */
#include "agc_stage.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kFullScale = 1073741824.0;  // 2^30
constexpr double kFullScaleDb = 90.309;      // 10 log10(2^30)
// Per-sample smoothing factor: after rate x seconds samples, 0.01 of the starting distance is
// left.
double Factor(int rate, double seconds) { return std::pow(0.01, 1.0 / (rate * seconds)); }
}  // namespace

AgcStage::AgcStage(int rate, int frameSamples, double targetDb, double minGainDb, double maxGainDb)
    : m_rate(rate),
      m_n(frameSamples),
      m_e(rate / 50),
      m_target(targetDb),
      m_minGain(minGainDb),
      m_maxGain(maxGainDb),
      m_ps(1e-3 * kFullScale),
      m_pn(std::pow(10.0, -3.5) * kFullScale),
      m_c1(Factor(rate, 1.0)),
      m_c2(Factor(rate, 2.0)),
      m_c5(Factor(rate, 5.0)),
      m_voicing(frameSamples, rate / 50, 0x2545F491u) {}

double AgcStage::NoiseFloorDb() const { return 10.0 * std::log10(m_pn + 1e-16) - kFullScaleDb; }
double AgcStage::SpeechLevelDb() const { return 10.0 * std::log10(m_ps + 1e-16) - kFullScaleDb; }

bool AgcStage::Process(short* x, int count) {
  if (count != m_n) return false;
  const double v = m_voicing.Measure(x);
  m_lastVoicing = v;

  // Smoothed power (kept aside) and the frame's mean power.
  double ps = m_ps;
  double sum = 0.0;
  for (int i = 0; i < m_n; ++i) {
    const double sq = static_cast<double>(x[i]) * x[i];
    ps = m_c1 * ps + (1.0 - m_c1) * sq;
    sum += sq;
  }
  const double m = (1e-7 * kFullScale + sum) / m_n;

  // Noise floor: follows the frame power, slowly in voiced frames, and falls fast below it.
  const double a = 0.95 + 0.05 * SmoothingWeight(static_cast<int>(v * 99.9));
  m_pn = (1.0 - a) * m + a * m_pn;
  // A frame quieter than the floor pulls it down by a further 0.5 dB.
  if (m < m_pn) m_pn *= std::pow(10.0, -0.05);
  const double snr = 10.0 * std::log10(m + 1e-16) - 10.0 * std::log10(m_pn + 1e-16);

  const bool speech = v > 0.8 || (v > 0.7 && snr > 4.0) || (v > 0.4 && snr > 7.0) || snr > 12.0;
  m_lastSpeech = speech;
  // Other frames discard ps, so the speech level holds through pauses.
  if (speech) m_ps = ps;

  double targetGain;
  double factor;
  if (speech) {
    const double level = 10.0 * std::log10(m_ps + 1e-16) - kFullScaleDb;
    targetGain = m_target - level - m_clipPenalty;
    factor = targetGain > m_gain ? m_c2 : m_c5;
  } else {
    targetGain = m_gain - 0.2;
    factor = m_c5;
  }
  if (snr < 8.0) {
    // Overrides the speech target too: at 4 dB SNR the gain aims 0.5 dB below its present value.
    targetGain = m_gain - (1.0 - snr / 8.0);
    factor = m_c5;
  }
  targetGain = std::clamp(targetGain, m_minGain, m_maxGain);

  m_clipPenalty = 0.0;
  bool clipped = false;
  double linear = std::pow(10.0, m_gain / 20.0);
  for (int i = 0; i < m_n; ++i) {
    // After a clipped sample, smoothing stops for the rest of the frame; only the peak back-off
    // below still moves the gain.
    if (!clipped) {
      m_gain = targetGain + (m_gain - targetGain) * factor;
      linear = std::pow(10.0, m_gain / 20.0);
    }
    const double y = x[i] * linear;
    int out;
    if (y > 32767.0) {
      out = 32767;
      clipped = true;
    } else if (y < -32768.0) {
      out = -32768;
      clipped = true;
    } else {
      out = static_cast<int>(y);  // toward zero
    }
    if (std::abs(out) > kPeakLimit) {
      m_gain -= 0.5;
      // Taken off the next frame's target if that frame is speech: three peaks lower it by 1.5 dB.
      m_clipPenalty += 0.5;
      linear = std::pow(10.0, m_gain / 20.0);
    }
    x[i] = static_cast<short>(out);
  }
  ++m_frames;
  return true;
}
