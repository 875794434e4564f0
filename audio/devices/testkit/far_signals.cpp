/*
 * Builds repeatable 16-bit test signals, and an echo made from such a signal. Each generator seeds
 * its own random engine, walks a position through a zeroed buffer, writes stretches of sound and
 * leaves the gaps at zero. ScaleActive then brings the buffer to the wanted level, so amplitudes
 * inside a generator matter only relative to each other. The number and order of the random draws
 * shape the result: moving one changes the signal a given seed produces. SteppedEcho draws nothing
 * at random.
 */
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
  // A corner at f Hz becomes the coefficient exp(-2 pi f / rate). The zeros fall near 63, 632 and
  // 6325 Hz; at a rate of 8000 Hz the cap moves the third to 3600 Hz, which keeps it below half
  // the rate.
  explicit CPinkFilter(int rate) {
    for (int i = 0; i < 3; ++i) {
      const double pole = 20.0 * std::pow(10.0, i), zero = pole * std::sqrt(10.0);
      m_pole[i] = std::exp(-2.0 * M_PI * pole / rate);
      m_zero[i] = std::exp(-2.0 * M_PI * std::min(zero, 0.45 * rate) / rate);
    }
  }
  // Runs the three sections in series. m_in and m_out keep each section's previous input and
  // output, so one object serves one signal, fed in order.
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
  // A frame is active when its energy is within 40 dB of the loudest frame's. Counting the pauses
  // too would lower the measured RMS and make the sound come out louder than `rms`. The last frame
  // may be short, so its real length is added.
  size_t active = 0;
  for (size_t f = 0; f < frames.size(); ++f)
    if (frames[f] > loudest * 1e-4) {
      energy += frames[f];
      active += std::min(frame, x.size() - f * frame);
    }
  // The comparison above is strict, so an all-zero or empty buffer has no active frame; the scale
  // is then 0, not a division by zero.
  const double scale = active && energy > 0.0 ? rms / std::sqrt(energy / double(active)) : 0.0;
  std::vector<int16_t> out(x.size());
  for (size_t i = 0; i < x.size(); ++i) out[i] = Saturate16(x[i] * scale);
  return out;
}

// A raised-cosine ramp: 0 at `t` = 0, 1 from `length` on.
double Ramp(double t, double length) { return t >= length ? 1.0 : 0.5 - 0.5 * std::cos(M_PI * t / length); }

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
      // A linear fade at both ends: with a ramp of 80 samples (16000 Hz) the gain is 0 at i = 0
      // and 0.5 at i = 40, and the last sample of the burst has 1/80.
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
        // The first voice sounds an octave lower, at 110 to 220 Hz, under the others at 220 to 880
        // Hz. Step 7 gives about 330 Hz, or 165 Hz for the first voice.
        const double f0 = 220.0 * std::pow(2.0, step / 12.0) * (v == 0 ? 0.5 : 1.0);
        const double vibrato = 4.0 + 2.0 * uni(rng), depth = 0.004 * uni(rng);
        double phase = 0.0;
        for (size_t i = 0; i < length && pos + i < count; ++i) {
          const double t = double(i) / rate;
          const double envelope = std::min(1.0, t / 0.01) * std::exp(-3.0 * t);
          // The phase is summed sample by sample, not computed from t, so the vibrato bends the
          // pitch without a jump in the waveform.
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

// Each chord sounds kRelease longer than the step to the next, and adding into x lets the old one
// fade out under the new one. The shortest rest, 0.1 s, outlasts the 0.08 s release, so phrases
// stay apart.
std::vector<int16_t> SustainedChords(size_t count, int rate, double rms, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  // A major scale over one octave and a half from the A an octave below middle C's, in semitones.
  const int scale[] = {0, 2, 4, 5, 7, 9, 11, 12, 14, 16, 17};
  constexpr double kAttack = 0.04, kRelease = 0.08;
  std::vector<double> x(count, 0.0);
  size_t pos = 0;
  while (pos < count) {
    const int chords = 3 + int(uni(rng) * 4);
    for (int c = 0; c < chords && pos < count; ++c) {
      const double length = 0.5 + 0.9 * uni(rng);
      const int voices = 2 + int(uni(rng) * 2);
      const int root = scale[int(uni(rng) * 11)];
      // Root, third (minor or major) and fifth; two voices take the root and one of the others.
      const int third = uni(rng) < 0.5 ? 3 : 4;
      // Three voices take root, third and fifth, and || then skips the random draw. With two
      // voices the second is the third or the fifth, and steps[2] is not read. Root 0 with a major
      // third gives 0, 4, 7.
      const int steps[3] = {root, voices == 3 || uni(rng) < 0.5 ? root + third : root + 7, root + 7};
      for (int v = 0; v < voices; ++v) {
        const double f0 = 110.0 * std::pow(2.0, steps[v] / 12.0) * (v == 0 && uni(rng) < 0.5 ? 1.0 : 2.0);
        const double rateHz = 4.5 + 2.0 * uni(rng), depth = 0.003 + 0.005 * uni(rng), start = 2.0 * M_PI * uni(rng);
        const double tilt = 0.8 + 0.7 * uni(rng), level = 0.6 + 0.4 * uni(rng);
        const size_t span = size_t(rate * (length + kRelease));
        double phase = 0.0;
        for (size_t i = 0; i < span && pos + i < count; ++i) {
          const double t = double(i) / rate;
          const double envelope = level * Ramp(t, kAttack) * (t > length ? 1.0 - Ramp(t - length, kRelease) : 1.0);
          phase += 2.0 * M_PI * f0 * (1.0 + depth * std::sin(2.0 * M_PI * rateHz * t + start)) / rate;
          double tone = 0.0;
          for (int h = 1; h * f0 < 0.45 * rate && h <= 10; ++h) tone += std::sin(h * phase) / std::pow(h, tilt);
          x[pos + i] += envelope * tone;
        }
      }
      pos += size_t(rate * length);
    }
    pos += size_t(rate * (0.1 + 0.3 * uni(rng)));
  }
  return ScaleActive(x, rate, rms);
}

std::vector<int16_t> PluckedNotes(size_t count, int rate, double rms, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  const int scale[] = {0, 2, 4, 5, 7, 9, 11, 12, 14, 16, 17, 19, 21, 23, 24, 26, 28, 29, 31, 33, 35, 36};
  constexpr double kRing = 1.5, kStretch = 0.0003, kAttack = 0.002, kFade = 0.05;
  std::vector<double> x(count, 0.0);
  size_t pos = 0;
  while (pos < count) {
    const int notes = 4 + int(uni(rng) * 8);
    for (int n = 0; n < notes && pos < count; ++n) {
      const int voices = uni(rng) < 0.25 ? 2 : 1;
      for (int v = 0; v < voices; ++v) {
        const double f0 = 110.0 * std::pow(2.0, scale[int(uni(rng) * 22)] / 12.0);
        const double tau = 0.3 + 0.7 * uni(rng), level = 0.6 + 0.4 * uni(rng);
        std::vector<double> freq, decay, phase0;
        for (int h = 1; h <= 12; ++h) {
          // The 12th partial of a 110 Hz note lies at 1320 * sqrt(1.0432), about 1348 Hz, or 2 %
          // sharp. f rises with h, so the first partial over the limit ends the list.
          const double f = h * f0 * std::sqrt(1.0 + kStretch * h * h);
          if (f >= 0.45 * rate) break;
          freq.push_back(2.0 * M_PI * f / rate);
          decay.push_back(std::pow(h, 0.7) / tau);
          phase0.push_back(2.0 * M_PI * uni(rng));
        }
        const size_t span = size_t(rate * kRing);
        for (size_t i = 0; i < span && pos + i < count; ++i) {
          const double t = double(i) / rate;
          // The exponential decay never reaches zero, so the last 50 ms of kRing are faded to
          // avoid a click where the note is cut.
          const double envelope = level * Ramp(t, kAttack) * (t > kRing - kFade ? 1.0 - Ramp(t - (kRing - kFade), kFade) : 1.0);
          double tone = 0.0;
          for (size_t h = 0; h < freq.size(); ++h)
            tone += std::exp(-t * decay[h]) * std::sin(freq[h] * double(i) + phase0[h]) / double(h + 1);
          x[pos + i] += envelope * tone;
        }
      }
      // Only the start position moves on, by less than kRing, so earlier notes ring on under later
      // ones and into the rest after a phrase.
      pos += size_t(rate * (0.15 + 0.35 * uni(rng)));
    }
    pos += size_t(rate * (0.2 + 0.3 * uni(rng)));
  }
  return ScaleActive(x, rate, rms);
}

std::vector<int16_t> HeldTone(size_t count, int rate, double rms, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  constexpr double kAttack = 0.08, kRelease = 0.1;
  std::vector<double> x(count, 0.0);
  size_t pos = 0;
  while (pos < count) {
    const double length = 2.0 + 3.0 * uni(rng);
    const double f0 = 220.0 * std::pow(2.0, int(uni(rng) * 20) / 12.0);
    const double rateHz = 1.0 + 1.5 * uni(rng), depth = 0.005 + 0.01 * uni(rng), start = 2.0 * M_PI * uni(rng);
    const size_t span = size_t(rate * length);
    double phase = 0.0;
    for (size_t i = 0; i < span && pos + i < count; ++i) {
      const double t = double(i) / rate;
      const double envelope = Ramp(t, kAttack) * (t > length - kRelease ? 1.0 - Ramp(t - (length - kRelease), kRelease) : 1.0);
      phase += 2.0 * M_PI * f0 * (1.0 + depth * std::sin(2.0 * M_PI * rateHz * t + start)) / rate;
      // Notes do not overlap, so this assigns instead of adding. The highest f0 is about 659 Hz,
      // which puts the third harmonic near 1980 Hz.
      x[pos + i] = envelope * (std::sin(phase) + 0.3 * std::sin(2.0 * phase) + 0.15 * std::sin(3.0 * phase));
    }
    pos += span + size_t(rate * (0.2 + 0.3 * uni(rng)));
  }
  return ScaleActive(x, rate, rms);
}

std::vector<int16_t> WhistleSweeps(size_t count, int rate, double rms, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  std::normal_distribution<double> white(0.0, 1.0);
  constexpr double kAttack = 0.02, kRelease = 0.03, kBreath = 0.01;
  std::vector<double> x(count, 0.0);
  size_t pos = 0;
  double from = 800.0 + 2000.0 * uni(rng);
  while (pos < count) {
    const double to = 800.0 + 2000.0 * uni(rng);
    const double glide = 0.3 + 0.9 * uni(rng), length = glide + 0.5 * uni(rng);
    const size_t span = size_t(rate * length);
    double phase = 0.0;
    for (size_t i = 0; i < span && pos + i < count; ++i) {
      const double t = double(i) / rate;
      const double envelope = Ramp(t, kAttack) * (t > length - kRelease ? 1.0 - Ramp(t - (length - kRelease), kRelease) : 1.0);
      // Ramp shapes the pitch as well: from 1000 to 2000 Hz it passes 1500 Hz halfway through
      // `glide`. The next glide then starts from this one's target, even across the pause.
      const double f = t < glide ? from + (to - from) * Ramp(t, glide) : to;
      phase += 2.0 * M_PI * f * (1.0 + 0.003 * std::sin(2.0 * M_PI * 5.0 * t)) / rate;
      x[pos + i] = envelope * (std::sin(phase) + 0.05 * std::sin(2.0 * phase) + kBreath * white(rng));
    }
    from = to;
    pos += span + size_t(rate * (0.1 + 0.4 * uni(rng)));
  }
  return ScaleActive(x, rate, rms);
}

// Lays down the whole recording again and again, each copy followed by a random pause; pauses
// inside it stay as recorded. An empty recording skips the loop and gives `count` zeros.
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

// Convolves directly, with one dot product per output sample. Neither delay may be negative, or
// newest could run past the end of x. An empty response gives zeros.
std::vector<float> SteppedEcho(const std::vector<int16_t>& far, const std::vector<float>& response, int delaySamples,
                               int movedSamples, size_t moveAt, double gain) {
  std::vector<float> echo(far.size(), 0.0f);
  const std::ptrdiff_t taps = std::ptrdiff_t(response.size());
  std::vector<float> reversed(response.rbegin(), response.rend());
  std::vector<float> x(far.begin(), far.end());
  for (size_t n = 0; n < far.size(); ++n) {
    // The move applies to the whole response at once: with delays 100 and 200 and moveAt 1000,
    // newest is 899 at n = 999 and 800 at n = 1000. Below 0 nothing has arrived yet, and the echo
    // stays 0.
    const std::ptrdiff_t newest = std::ptrdiff_t(n) - (n < moveAt ? delaySamples : movedSamples);
    if (newest < 0) continue;
    // Taps t = 0..taps-1 meet x[newest - t]; reversed[taps - 1 - t] is response[t].
    const std::ptrdiff_t first = std::max<std::ptrdiff_t>(0, newest - taps + 1);
    const float* xs = x.data() + first;
    // With 4 taps and newest = 2, first is 0, len is 3 and hs starts at reversed[1], which is
    // response[2]; the last product is response[0] * x[2].
    const float* hs = reversed.data() + (taps - 1 - (newest - first));
    const std::ptrdiff_t len = newest - first + 1;
    // The reversed response lets both pointers run forward, which suits vector code. The reduction
    // allows the additions to be reordered, so the last bits may vary between builds.
    float acc = 0.0f;
#pragma omp simd reduction(+ : acc)
    for (std::ptrdiff_t k = 0; k < len; ++k) acc += hs[k] * xs[k];
    echo[n] = float(acc * gain);
  }
  return echo;
}
