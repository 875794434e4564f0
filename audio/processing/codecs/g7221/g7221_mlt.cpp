#include "g7221_mlt.h"

#include <algorithm>

namespace g7221 {

void DctIV(const double* in, double* out) {
  const DerivedTables& t = Derived();
  for (int k = 0; k < kFrameSamples; ++k) {
    const double* row = t.dct[k];
    double sum = 0.0;
    for (int n = 0; n < kFrameSamples; ++n) sum += row[n] * in[n];
    out[k] = sum;
  }
}

void MltAnalysis::Reset() { std::fill(std::begin(m_old), std::end(m_old), 0.0f); }

void MltAnalysis::Transform(const float* samples, float* coefs) {
  constexpr int half = kFrameSamples / 2;
  const double* w = Derived().window;
  double folded[kFrameSamples];
  // First half from the previous frame: its two middle quarters folded about the centre.
  for (int i = 0; i < half; ++i)
    folded[i] = w[half - 1 - i] * m_old[half - 1 - i] + w[half + i] * m_old[half + i];
  // Second half from the current frame: its outer quarters folded with odd symmetry.
  for (int i = 0; i < half; ++i)
    folded[half + i] = w[kFrameSamples - 1 - i] * samples[i] - w[i] * samples[kFrameSamples - 1 - i];
  std::copy(samples, samples + kFrameSamples, m_old);
  double out[kFrameSamples];
  DctIV(folded, out);
  for (int k = 0; k < kFrameSamples; ++k) coefs[k] = static_cast<float>(out[k]);
}

void MltSynthesis::Reset() { std::fill(std::begin(m_old), std::end(m_old), 0.0); }

void MltSynthesis::Transform(const float* coefs, double* samples) {
  constexpr int half = kFrameSamples / 2;
  const double* w = Derived().window;
  double in[kFrameSamples];
  double y[kFrameSamples];
  for (int k = 0; k < kFrameSamples; ++k) in[k] = coefs[k];
  DctIV(in, y);
  for (int i = 0; i < half; ++i) samples[i] = w[i] * y[half - 1 - i] + w[kFrameSamples - 1 - i] * m_old[i];
  for (int i = 0; i < half; ++i) samples[half + i] = w[half + i] * y[i] - w[half - 1 - i] * m_old[half - 1 - i];
  std::copy(y + half, y + kFrameSamples, m_old);
}

}  // namespace g7221
