#include "g7221_mlt.h"

#include <algorithm>
#include <cmath>

namespace g7221 {

namespace {

struct Complex {
  double re, im;
};
inline Complex Mul(Complex a, Complex b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }

constexpr int kHalf = kFrameSamples / 2;  // the complex transform's size, 160 = 4 * 4 * 2 * 5
constexpr int kFactors[] = {4, 4, 2, 5};
constexpr int kLargestFactor = 5;

// The DCT-IV of N values as a complex DFT of N/2 values between two twiddle passes:
// v[n] = (x[2n] + j x[N-1-2n]) e^{-j pi (4n+1) / 4N}, V = DFT(v), d[k] = V[k] e^{-j pi k / N},
// X[2k] = Re d[k], X[N-1-2k] = -Im d[k]. O(N log N) instead of the N^2 products of the definition.
struct DctPlan {
  Complex twiddle[kHalf];   // e^{-j 2 pi i / (N/2)}
  Complex pre[kHalf];       // the input twiddles, with the orthonormal scale
  Complex post[kHalf];

  DctPlan() {
    const double pi = 3.14159265358979323846;
    const double scale = std::sqrt(2.0 / kFrameSamples);
    for (int i = 0; i < kHalf; ++i) {
      const double a = -2.0 * pi * i / kHalf;
      twiddle[i] = {std::cos(a), std::sin(a)};
      const double b = -pi * (4.0 * i + 1.0) / (4.0 * kFrameSamples);
      pre[i] = {scale * std::cos(b), scale * std::sin(b)};
      const double c = -pi * i / kFrameSamples;
      post[i] = {std::cos(c), std::sin(c)};
    }
  }

  // Mixed-radix decimation in time: `len` values in[0], in[stride], ... into out[0..len).
  // The sub-transform of residue j lands at out[j*m .. j*m+m) and is combined in place.
  void Dft(const Complex* in, Complex* out, int stride, const int* factor, int len) const {
    const int p = factor[0];
    const int m = len / p;
    if (m == 1) {
      for (int j = 0; j < p; ++j) out[j] = in[j * stride];
    } else {
      for (int j = 0; j < p; ++j) Dft(in + j * stride, out + j * m, stride * p, factor + 1, m);
    }
    // len * stride is always N/2, so e^{-j 2 pi a / len} is twiddle[a * stride].
    const int root = kHalf / p;
    Complex s[kLargestFactor];
    for (int u = 0; u < m; ++u) {
      s[0] = out[u];
      for (int j = 1; j < p; ++j) s[j] = Mul(out[j * m + u], twiddle[(j * u * stride) % kHalf]);
      for (int q = 0; q < p; ++q) {
        Complex acc = s[0];
        for (int j = 1; j < p; ++j) {
          const Complex t = Mul(s[j], twiddle[(j * q * root) % kHalf]);
          acc.re += t.re;
          acc.im += t.im;
        }
        out[q * m + u] = acc;
      }
    }
  }
};

const DctPlan& Plan() {
  static const DctPlan plan;  // built once, read-only afterwards
  return plan;
}

}  // namespace

void DctIV(const double* in, double* out) {
  const DctPlan& plan = Plan();
  Complex v[kHalf], d[kHalf];
  for (int n = 0; n < kHalf; ++n) v[n] = Mul({in[2 * n], in[kFrameSamples - 1 - 2 * n]}, plan.pre[n]);
  plan.Dft(v, d, 1, kFactors, kHalf);
  for (int k = 0; k < kHalf; ++k) {
    const Complex y = Mul(d[k], plan.post[k]);
    out[2 * k] = y.re;
    out[kFrameSamples - 1 - 2 * k] = -y.im;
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
