// Modulated lapped transform of G.722.1: 640-point sine window over the previous and the current
// frame, folded into 320 values and transformed by an orthonormal DCT type IV. The inverse applies
// the same DCT, unfolds and overlaps with the previous frame's second half.
#pragma once
#include "g7221_tables.h"

namespace g7221 {

class MltAnalysis {
 public:
  // 320 new samples in, 320 coefficients out; keeps the samples for the next frame.
  void Transform(const float* samples, float* coefs);
  void Reset();

 private:
  float m_old[kFrameSamples] = {};
};

class MltSynthesis {
 public:
  // 320 coefficients in, 320 samples out (delayed by one frame against the analysis input).
  void Transform(const float* coefs, double* samples);
  void Reset();

 private:
  double m_old[kFrameSamples / 2] = {};
};

// out = orthonormal DCT-IV of in (its own inverse), through a complex FFT of 160 points.
void DctIV(const double* in, double* out);

}  // namespace g7221
