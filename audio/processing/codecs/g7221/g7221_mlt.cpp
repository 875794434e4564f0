#include "g7221_mlt.h"

#include <algorithm>
#include <cmath>

namespace g7221 {

namespace {

// A complex value as two lanes (real, imaginary) of one SSE2 register. A product a b is
// a.re (b.re, b.im) + a.im (-b.im, b.re): lane by lane the same products and sums, rounded the same,
// as re = a.re b.re - a.im b.im and im = a.re b.im + a.im b.re written out, in half the
// instructions. The coder's bitstream depends on that rounding.
typedef double Complex __attribute__((vector_size(16)));

// A factor with its turned twin (-im, re) kept beside it.
struct Factor {
  Complex value;
  Complex turned;
  void Set(double re, double im) {
    value = Complex{re, im};
    turned = Complex{-im, re};
  }
};
inline Complex Mul(Complex a, const Factor& b) { return Complex{a[0], a[0]} * b.value + Complex{a[1], a[1]} * b.turned; }

constexpr int kHalf = kFrameSamples / 2;  // the complex transform's size, 160 = 4 * 4 * 2 * 5
constexpr int kStages = 4;
constexpr int kFactors[kStages] = {4, 4, 2, 5};  // outermost first

// The DCT-IV of N values as a complex DFT of N/2 values between two twiddle passes:
// v[n] = (x[2n] + j x[N-1-2n]) e^{-j pi (4n+1) / 4N}, V = DFT(v), d[k] = V[k] e^{-j pi k / N},
// X[2k] = Re d[k], X[N-1-2k] = -Im d[k]. O(N log N) instead of the N^2 products of the definition.
//
// The DFT is a mixed-radix decimation in time: the inputs in digit-reversed order, then from the
// innermost factor out, blocks of `len` values each combined from p sub-transforms of len / p. A
// combination multiplies each value of sub-transform j > 0 by e^{-j 2 pi j u / len} and puts the p
// values through a p-point DFT, every product written out (the coder's bitstream depends on the
// exact rounding); only products with e^0 = (1, -0), which change no value, are left out.
struct DctPlan {
  Factor twiddle[kHalf];  // e^{-j 2 pi i / (N/2)}
  Factor pre[kHalf];      // the input twiddles, with the orthonormal scale
  Factor post[kHalf];
  int order[kHalf];       // the input feeding each place of the first (innermost) stage

  DctPlan() {
    const double pi = 3.14159265358979323846;
    const double scale = std::sqrt(2.0 / kFrameSamples);
    for (int i = 0; i < kHalf; ++i) {
      const double a = -2.0 * pi * i / kHalf;
      twiddle[i].Set(std::cos(a), std::sin(a));
      const double b = -pi * (4.0 * i + 1.0) / (4.0 * kFrameSamples);
      pre[i].Set(scale * std::cos(b), scale * std::sin(b));
      const double c = -pi * i / kFrameSamples;
      post[i].Set(std::cos(c), std::sin(c));
    }
    // Place k of the output of the digit reversal: at each stage, k's block of `len` values
    // takes sub-transform j = (k mod len) / (len / p) from the inputs of residue j.
    for (int k = 0; k < kHalf; ++k) {
      int index = 0, stride = 1, rest = k, len = kHalf;
      for (int s = 0; s < kStages; ++s) {
        const int m = len / kFactors[s];
        const int j = (rest % len) / m;
        index += j * stride;
        stride *= kFactors[s];
        rest %= m;
        len = m;
      }
      order[k] = index;
    }
  }

  // One stage: blocks of len = p * m values.
  template <int p>
  void Combine(Complex* data, int m) const {
    const int len = p * m;
    const int stride = kHalf / len;  // e^{-j 2 pi a / len} is twiddle[a * stride]
    constexpr int root = kHalf / p;
    for (int block = 0; block < kHalf; block += len) {
      Complex* out = data + block;
      for (int u = 0; u < m; ++u) {
        Complex s[p];
        s[0] = out[u];
#pragma GCC unroll 5
        for (int j = 1; j < p; ++j) s[j] = u ? Mul(out[j * m + u], twiddle[j * u * stride]) : out[j * m + u];
        // Output q = 0: every factor is e^0.
        Complex acc = s[0];
#pragma GCC unroll 5
        for (int j = 1; j < p; ++j) acc += s[j];
        out[u] = acc;
#pragma GCC unroll 5
        for (int q = 1; q < p; ++q) {
          acc = s[0];
#pragma GCC unroll 5
          for (int j = 1; j < p; ++j) acc += Mul(s[j], twiddle[(j * q % p) * root]);
          out[q * m + u] = acc;
        }
      }
    }
  }

  void Dft(const Complex* in, Complex* out) const {
    for (int k = 0; k < kHalf; ++k) out[k] = in[order[k]];
    Combine<5>(out, 1);
    Combine<2>(out, 5);
    Combine<4>(out, 10);
    Combine<4>(out, 40);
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
  for (int n = 0; n < kHalf; ++n) v[n] = Mul(Complex{in[2 * n], in[kFrameSamples - 1 - 2 * n]}, plan.pre[n]);
  plan.Dft(v, d);
  for (int k = 0; k < kHalf; ++k) {
    const Complex y = Mul(d[k], plan.post[k]);
    out[2 * k] = y[0];
    out[kFrameSamples - 1 - 2 * k] = -y[1];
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
