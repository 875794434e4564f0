// Spectral noise suppressor: per MDCT bin a noise power estimate that follows the signal except in
// voiced frames, a decision-directed a-priori SNR and the log-spectral amplitude gain, never below the
// level's floor gain, weighted by the bin's speech presence (from the a-priori SNR smoothed over
// time and neighbouring bins) against the floor gain.
#pragma once
#include <vector>

#include "mdct.h"
#include "voicing_measure.h"

class NoiseSuppressor {
 public:
  // rate 8000 or 16000, frameSamples N; level 0..30 (floor -(level x 3.01 + 9) dB, at least -96 dB).
  NoiseSuppressor(int rate, int frameSamples, int level);
  int FrameSamples() const { return m_n; }
  double FloorGain() const { return m_floorGain; }
  // One frame of N samples from in to out (may be the same buffer), delayed by DelaySamples().
  void Process(const short* in, short* out);
  // The transform's overlap, half a frame: what the suppressor delays the sound by.
  int DelaySamples() const { return m_mdct.DelaySamples(); }
  // Mean noise power estimate over the bins in dBFS (the level of white noise of that power).
  double NoiseEstimateDb() const;
  double LastVoicing() const { return m_lastVoicing; }

 private:
  int m_rate;
  int m_n;
  int m_e;
  double m_floorGain;
  VoicingMeasure m_voicing;
  std::vector<float> m_noise;
  std::vector<float> m_gain;
  std::vector<float> m_prevGamma;
  std::vector<float> m_priorSmooth;  // a-priori SNR smoothed over frames, for the speech presence
  long m_frames = 0;
  Mdct m_mdct;
  std::vector<double> m_time;
  std::vector<double> m_spec;
  double m_lastVoicing = 0.0;
};

// exp(0.5 E1(x)) from the 259-point table x_i = 1e-20 (5 x 1.2^i - 4), by binary search and linear
// interpolation; y_0 below the table, 1 above it.
double LsaFactor(double x);
// Exponential integral E1(x), x > 0.
double ExponentialIntegralE1(double x);
