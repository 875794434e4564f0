// Test signals and level helpers for the gain-control and noise-suppression tests.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "wav_file.h"

namespace agcns_test {

// The same seed repeats the same samples within a build, so tests can compare runs; peaks beyond
// 16 bits are clamped.
inline std::vector<short> WhiteNoise(double rms, size_t samples, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> d(0.0, rms);
  std::vector<short> v(samples);
  for (auto& s : v) s = static_cast<short>(std::clamp(std::lround(d(gen)), -32768L, 32767L));
  return v;
}

// The amplitude must fit a short, since nothing is clamped here.
inline std::vector<short> Tone(double hz, double amplitude, size_t samples, int rate = 16000) {
  std::vector<short> v(samples);
  for (size_t i = 0; i < samples; ++i)
    v[i] = static_cast<short>(std::lround(amplitude * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate)));
  return v;
}

// Mean square of the samples from begin up to end, with end cut to the vector's size; an empty
// range gives 0.
inline double Power(const std::vector<short>& x, size_t begin, size_t end) {
  end = std::min(end, x.size());
  double sum = 0.0;
  for (size_t i = begin; i < end; ++i) sum += static_cast<double>(x[i]) * x[i];
  return end > begin ? sum / static_cast<double>(end - begin) : 0.0;
}

// The tiny offset keeps the logarithm finite: zero power reads as -120 dB.
inline double Db(double power) { return 10.0 * std::log10(power + 1e-12); }

// Hands back samples only, without the error text, so a test that depends on speech should assert
// the size first.
inline std::vector<short> LoadSpeech() {
  WavData wav;
  std::string error;
  ReadWav(SPEECH_FIXTURE, wav, &error);
  std::vector<short> s(wav.samples.begin(), wav.samples.end());
  return s;
}

}  // namespace agcns_test
