#include "far_signals.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "echo_path.h"

namespace {

// White noise through three pole-zero pairs a decade apart (poles at 20, 200 and 2000 Hz, zeros
// half a decade above each): -20 dB a decade between a pole and its zero, flat between a zero and
// the next pole, so about -10 dB a decade on average.
class CPinkFilter {
 public:
  explicit CPinkFilter(int rate) {
    for (int i = 0; i < 3; ++i) {
      const double pole = 20.0 * std::pow(10.0, i), zero = pole * std::sqrt(10.0);
      m_pole[i] = std::exp(-2.0 * M_PI * pole / rate);
      m_zero[i] = std::exp(-2.0 * M_PI * std::min(zero, 0.45 * rate) / rate);
    }
  }
  double Filter(double x) {
    for (int i = 0; i < 3; ++i) {
      const double y = x - m_zero[i] * m_in[i] + m_pole[i] * m_out[i];
      m_in[i] = x;
      m_out[i] = y;
      x = y;
    }
    return x;
  }

 private:
  double m_pole[3], m_zero[3], m_in[3] = {}, m_out[3] = {};
};

// Scales `x` so the samples whose 20 ms stretch is not silent have the RMS `rms`.
std::vector<int16_t> ScaleActive(const std::vector<double>& x, int rate, double rms) {
  const size_t frame = size_t(rate / 50);
  double energy = 0.0, loudest = 0.0;
  std::vector<double> frames;
  for (size_t i = 0; i < x.size(); i += frame) {
    double e = 0.0;
    for (size_t k = i; k < std::min(x.size(), i + frame); ++k) e += x[k] * x[k];
    frames.push_back(e);
    loudest = std::max(loudest, e);
  }
  size_t active = 0;
  for (size_t f = 0; f < frames.size(); ++f)
    if (frames[f] > loudest * 1e-4) {
      energy += frames[f];
      active += std::min(frame, x.size() - f * frame);
    }
  const double scale = active && energy > 0.0 ? rms / std::sqrt(energy / double(active)) : 0.0;
  std::vector<int16_t> out(x.size());
  for (size_t i = 0; i < x.size(); ++i) out[i] = Saturate16(x[i] * scale);
  return out;
}

}  // namespace

std::vector<int16_t> PinkBursts(size_t count, int rate, double rms, bool regular, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> white(0.0, 1.0);
  std::uniform_real_distribution<double> burst(0.25, 0.75), pause(0.1, 0.4);
  CPinkFilter pink(rate);
  std::vector<double> x(count, 0.0);
  const size_t ramp = size_t(rate / 200);
  size_t pos = 0;
  while (pos < count) {
    const size_t on = size_t(rate * (regular ? 0.5 : burst(rng)));
    const size_t off = size_t(rate * (regular ? 0.25 : pause(rng)));
    for (size_t i = 0; i < on && pos + i < count; ++i) {
      const double edge = std::min({1.0, double(i) / ramp, double(on - i) / ramp});
      x[pos + i] = edge * pink.Filter(white(rng));
    }
    pos += on + off;
  }
  return ScaleActive(x, rate, rms);
}

std::vector<int16_t> MusicLike(size_t count, int rate, double rms, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  std::normal_distribution<double> white(0.0, 1.0);
  // A major scale over two octaves from the A below middle C, in semitones.
  const int scale[] = {0, 2, 4, 5, 7, 9, 11, 12, 14, 16, 17, 19, 21, 23, 24};
  std::vector<double> x(count, 0.0);
  size_t pos = 0;
  while (pos < count) {
    const int notes = 3 + int(uni(rng) * 6);  // a phrase
    for (int n = 0; n < notes && pos < count; ++n) {
      const size_t length = size_t(rate * (0.15 + 0.45 * uni(rng)));
      const int voices = 2 + int(uni(rng) * 2);
      const int root = scale[int(uni(rng) * 8)];
      const bool drum = uni(rng) < 0.4;
      for (int v = 0; v < voices; ++v) {
        const int step = v == 0 ? root : scale[std::min(14, int(uni(rng) * 15))];
        const double f0 = 220.0 * std::pow(2.0, step / 12.0) * (v == 0 ? 0.5 : 1.0);
        const double vibrato = 4.0 + 2.0 * uni(rng), depth = 0.004 * uni(rng);
        double phase = 0.0;
        for (size_t i = 0; i < length && pos + i < count; ++i) {
          const double t = double(i) / rate;
          const double envelope = std::min(1.0, t / 0.01) * std::exp(-3.0 * t);
          phase += 2.0 * M_PI * f0 * (1.0 + depth * std::sin(2.0 * M_PI * vibrato * t)) / rate;
          double tone = 0.0;
          for (int h = 1; h * f0 < 0.45 * rate && h <= 12; ++h) tone += std::sin(h * phase) / h;
          x[pos + i] += envelope * tone;
        }
      }
      if (drum) {
        double low = 0.0;
        for (size_t i = 0; i < length && pos + i < count; ++i) {
          const double t = double(i) / rate;
          low = 0.7 * low + 0.3 * white(rng);
          x[pos + i] += 1.5 * std::exp(-t / 0.05) * (0.6 * white(rng) + low);
        }
      }
      pos += length;
    }
    pos += size_t(rate * (0.1 + 0.3 * uni(rng)));
  }
  return ScaleActive(x, rate, rms);
}

std::vector<int16_t> SpeechWithPauses(const std::vector<int16_t>& speech, size_t count, int rate, double rms,
                                      uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> pause(0.1, 0.4);
  std::vector<double> x(count, 0.0);
  size_t pos = 0;
  while (!speech.empty() && pos < count) {
    for (size_t i = 0; i < speech.size() && pos + i < count; ++i) x[pos + i] = speech[i];
    pos += speech.size() + size_t(rate * pause(rng));
  }
  return ScaleActive(x, rate, rms);
}

std::vector<float> SteppedEcho(const std::vector<int16_t>& far, const std::vector<float>& response, int delaySamples,
                               int movedSamples, size_t moveAt, double gain) {
  std::vector<float> echo(far.size(), 0.0f);
  const std::ptrdiff_t taps = std::ptrdiff_t(response.size());
  std::vector<float> reversed(response.rbegin(), response.rend());
  std::vector<float> x(far.begin(), far.end());
  for (size_t n = 0; n < far.size(); ++n) {
    const std::ptrdiff_t newest = std::ptrdiff_t(n) - (n < moveAt ? delaySamples : movedSamples);
    if (newest < 0) continue;
    // Taps t = 0..taps-1 meet x[newest - t]; reversed[taps - 1 - t] is response[t].
    const std::ptrdiff_t first = std::max<std::ptrdiff_t>(0, newest - taps + 1);
    const float* xs = x.data() + first;
    const float* hs = reversed.data() + (taps - 1 - (newest - first));
    const std::ptrdiff_t len = newest - first + 1;
    float acc = 0.0f;
#pragma omp simd reduction(+ : acc)
    for (std::ptrdiff_t k = 0; k < len; ++k) acc += hs[k] * xs[k];
    echo[n] = float(acc * gain);
  }
  return echo;
}
