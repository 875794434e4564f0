// Synthetic echo scenarios: far-end and near-end test signals, room responses, a streaming echo path
// and the echo return loss enhancement (ERLE) measure.
#pragma once
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

// Gaussian white noise of the given RMS (in sample units), saturated to 16 bits.
std::vector<int16_t> WhiteNoise(size_t count, double rms, uint32_t seed);
// A speech-like signal: a voiced buzz with moving formant-like harmonics, in syllables of about 200 ms.
std::vector<int16_t> SpeechLike(size_t count, int rate, double peak, uint32_t seed);
// Noise with an exponential decay reaching -60 dB after lengthMs; energy 1.
std::vector<float> ExponentialRoomResponse(int rate, double lengthMs, uint32_t seed);

// Far signal in, echo at the microphone out: bulk delay, impulse response, gain, additive noise.
class CEchoPath {
 public:
  CEchoPath(std::vector<float> response, int bulkDelaySamples, double gain, double noiseRms, uint32_t seed);
  void SetResponse(std::vector<float> response) { m_response = std::move(response); }
  // One output sample per input sample.
  void Process(const int16_t* far, float* echo, size_t count);

 private:
  std::vector<float> m_response;
  std::vector<float> m_history;  // newest last
  size_t m_delay;
  double m_gain;
  double m_noise;
  std::mt19937 m_rng;
  std::normal_distribution<double> m_dist{0.0, 1.0};
};

int16_t Saturate16(double v);
// 10 log10 of the power of `reference` over the power of `residual` (both over the same samples).
double ErleDb(const float* reference, const float* residual, size_t count);
double PowerOf(const int16_t* samples, size_t count);
