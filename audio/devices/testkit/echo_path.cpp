/*
 * Makes test signals, passes them through a simulated echo path and measures the result. Noise or
 * speech-like samples serve as the far end, a generated room response goes into CEchoPath, and
 * Process turns the far end into echo, keeping its history between calls so a signal can be fed in
 * blocks. ErleDb and PowerOf then judge the outcome. Random values come from seeded generators, so
 * a run can be repeated.
 */
#include "echo_path.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

int16_t Saturate16(double v) {
  // Rounded before the limits are tested, so 32767.6 becomes 32768 and is clipped instead of
  // overflowing the cast.
  v = std::nearbyint(v);
  if (v > 32767.0) return 32767;
  if (v < -32768.0) return -32768;
  return int16_t(v);
}

std::vector<int16_t> WhiteNoise(size_t count, double rms, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> dist(0.0, rms);
  std::vector<int16_t> out(count);
  for (auto& s : out) s = Saturate16(dist(rng));
  return out;
}

// Sums harmonics of a pitch, weighted towards one formant. Each syllable lasts a fifth of a
// second, 3200 samples at 16000 Hz, and draws a new pitch and formant.
std::vector<int16_t> SpeechLike(size_t count, int rate, double peak, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  std::vector<int16_t> out(count);
  const size_t syllable = size_t(rate) / 5;
  double f0 = 120.0, phase = 0.0, formant = 500.0;
  for (size_t i = 0; i < count; ++i) {
    if (i % syllable == 0) {
      f0 = 100.0 + 120.0 * uni(rng);
      formant = 300.0 + 1800.0 * uni(rng);
    }
    const double pos = double(i % syllable) / syllable;
    // Zero at the start of each syllable and close to it at the end, so the change of pitch makes
    // no click.
    const double envelope = std::sin(M_PI * pos);
    phase += 2.0 * M_PI * f0 / rate;
    double v = 0.0;
    // Harmonics stop at 6400 Hz for a rate of 16000, below the 8000 Hz limit where they would
    // alias.
    for (int h = 1; h * f0 < rate / 2.5; ++h) {
      const double f = h * f0;
      const double weight = 1.0 / (1.0 + std::pow((f - formant) / 300.0, 2.0));
      v += weight * std::sin(h * phase);
    }
    out[i] = Saturate16(peak * 0.3 * envelope * v);
  }
  return out;
}

std::vector<float> ExponentialRoomResponse(int rate, double lengthMs, uint32_t seed) {
  const size_t n = std::max<size_t>(1, size_t(rate * lengthMs / 1000.0));
  std::mt19937 rng(seed);
  std::normal_distribution<double> dist(0.0, 1.0);
  std::vector<double> h(n);
  const double tau = n / std::log(1000.0);  // amplitude falls by 60 dB over the length
  double energy = 0.0;
  for (size_t i = 0; i < n; ++i) {
    h[i] = dist(rng) * std::exp(-double(i) / tau);
    energy += h[i] * h[i];
  }
  std::vector<float> out(n);
  // Scales the response to unit energy, leaving the echo level to the path's gain.
  const double scale = 1.0 / std::sqrt(energy);
  for (size_t i = 0; i < n; ++i) out[i] = float(h[i] * scale);
  return out;
}

CEchoPath::CEchoPath(std::vector<float> response, int bulkDelaySamples, double gain, double noiseRms, uint32_t seed)
    : m_response(std::move(response)),
      m_delay(size_t(std::max(0, bulkDelaySamples))),
      m_gain(gain),
      m_noise(noiseRms),
      m_rng(seed) {}

void CEchoPath::Process(const int16_t* far, float* echo, size_t count) {
  const size_t taps = m_response.size();
  const size_t keep = taps + m_delay;
  for (size_t i = 0; i < count; ++i) {
    m_history.push_back(float(far[i]));
    // Trimmed only after 4096 surplus samples, to avoid moving the buffer for each one. What stays
    // is just enough for the delay plus all taps.
    if (m_history.size() > keep + 4096) m_history.erase(m_history.begin(), m_history.end() - keep);
    // Sample at lag (delay + t) is history[size - 1 - delay - t].
    double acc = 0.0;
    const std::ptrdiff_t newest = std::ptrdiff_t(m_history.size()) - 1 - std::ptrdiff_t(m_delay);
    // With a delay of 320 the first 320 outputs use no taps, the next uses one, and so on up to
    // the full response.
    const size_t avail = newest >= 0 ? std::min(taps, size_t(newest) + 1) : 0;
    const float* h = m_response.data();
    const float* x = m_history.data() + newest;
    float partial = 0.0f;
#pragma omp simd reduction(+ : partial)
    for (size_t t = 0; t < avail; ++t) partial += h[t] * x[-std::ptrdiff_t(t)];
    acc = partial;
    echo[i] = float(acc * m_gain + (m_noise > 0.0 ? m_noise * m_dist(m_rng) : 0.0));
  }
}

double ErleDb(const float* reference, const float* residual, size_t count) {
  // The tiny start values keep the ratio finite when either signal is silent; two silent signals
  // give 0 dB.
  double pr = 1e-9, pe = 1e-9;
  for (size_t i = 0; i < count; ++i) {
    pr += double(reference[i]) * reference[i];
    pe += double(residual[i]) * residual[i];
  }
  return 10.0 * std::log10(pr / pe);
}

double PowerOf(const int16_t* samples, size_t count) {
  double p = 0.0;
  for (size_t i = 0; i < count; ++i) p += double(samples[i]) * samples[i];
  // Mean square per sample, with 0 for an empty block instead of a division by zero.
  return count ? p / count : 0.0;
}
