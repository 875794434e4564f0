// Voicing measure of a frame (0.0001..0.9999): the best normalised correlation of the time-reversed,
// dithered frame with itself at even lags from 20 samples up to 20 ms, against the frame and the
// samples before it; weighted down for quiet or steady frames and up for frames whose level jumps.
#pragma once
#include <cstdint>
#include <vector>

class VoicingMeasure {
 public:
  // frameSamples N and historySamples E (20 ms of samples); seed of the dither generator.
  VoicingMeasure(int frameSamples, int historySamples, uint32_t seed = 1);
  double Measure(const short* frame);

 private:
  uint32_t NextRandom();

  int m_n;
  int m_e;
  std::vector<int32_t> m_buffer;   // N + E: the frame time-reversed, then the samples before it, newest first
  std::vector<int64_t> m_energy;   // N + E + 2: squares of the buffer
  std::vector<double> m_real;      // N + E: the buffer as doubles for the correlations (exact)
  int64_t m_ring[3] = {0, 0, 0};   // last three frame mean powers
  uint32_t m_random;
};

// w(i) = 1 / (1 + e^(-(i - 15) / 5)) for i = 0..100.
double SmoothingWeight(int i);
