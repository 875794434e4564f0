// Complex least-squares lattice of the echo canceller, updated by Givens rotations, one per band
// of the lower half of the filter bank. Its forgetting factor adapts to the shape of the estimated
// echo path, which also yields the echo-delay estimate and the pass-through decision.
#pragma once
#include "aligned_array.h"

class CQrdLattice {
 public:
  CQrdLattice(int stages, int bands);
  virtual ~CQrdLattice() = default;

  void Reset();
  // Far (reference) and near (desired) band values in, near minus echo estimate out; bands must equal B.
  int Process(const float* farRe, const float* farIm, const float* nearRe, const float* nearIm, float* outRe,
              float* outIm, int bands);
  void GetDelayEstimate(int* estimate, int* stages) const;

  int Stages() const { return m_m; }
  int Bands() const { return m_b; }
  float Lambda() const { return m_lambda; }
  float Flatness() const { return m_flatness; }
  // Tests run the one-band-at-a-time form on a processor with the vector unit.
  void SetVectorUnit(bool on) { m_vector = on; }

  static constexpr float kLambdaMin = 0.995f;
  static constexpr float kLambdaMax = 0.9998f;
  // The top forgetting factor while the lattice is removing an echo (a memory of about 670 blocks).
  static constexpr float kLambdaRemoving = 0.9985f;

 private:
  void Monitor();
  void SetLambda(float lambda);
  float* Row(CAlignedArray<float>& a, int m) { return a.Data() + size_t(m) * m_b; }

  int m_m;
  int m_b;
  bool m_vector;
  // The forgetting factor, its square root and the monitor's block counter belong to each lattice.
  float m_lambda = 0.0f;
  float m_sqrtLambda = 0.0f;
  float m_startLambda = 0.0f;
  unsigned m_blockCounter = 0;

  // Per stage rows of B floats.
  CAlignedArray<float> m_aRe, m_aIm;    // forward prediction state
  CAlignedArray<float> m_bRe, m_bIm;    // backward prediction state
  CAlignedArray<float> m_cRe, m_cIm;    // joint-process state
  CAlignedArray<float> m_ebRe, m_ebIm;  // backward error into the stage at the previous block
  CAlignedArray<float> m_rotC;          // backward rotation of the previous block
  CAlignedArray<float> m_rotSRe, m_rotSIm;
  CAlignedArray<float> m_rf, m_rb;      // energy roots, rows 0..M
  CAlignedArray<float> m_epsRe, m_epsIm, m_gamma;  // joint-process error and conversion factor per band

  float m_flatness = 0.1f;
  // The near and output band power, smoothed over about 100 blocks: a lattice whose output is more
  // than 3 dB below its input is removing an echo and never passes the near signal through.
  static constexpr double kPowerSmoothing = 0.01, kRemovingEcho = 0.5;
  double m_nearPower = 0.0, m_outPower = 0.0;
  int m_prevPeak = 0;
  double m_movement = 0.0;
  int m_delayEstimate = -1;
};
