// MDCT for the noise suppressor: blocks of 2N samples (the previous frame and this one, or with a
// shorter overlap a block shifted towards the newest samples), a Kaiser-Bessel-derived window of alpha 4 and an orthonormal DCT-IV computed through an
// N/2-point complex FFT (radix 4 and 2 stages, then those of the odd factors). The inverse is the same
// DCT-IV, unfolded, windowed and overlapped with the previous frame: the input comes back one frame
// later when the coefficients are left alone. Buffers are sized at construction; no allocation per frame.
#pragma once
#include <complex>
#include <vector>

class ComplexFft {
 public:
  explicit ComplexFft(int size);  // size >= 1
  // Forward transform (e^{-2 pi i nk / size}) of `data` in place.
  void Forward(std::complex<double>* data);
  int Size() const { return m_size; }

 private:
  // A decimation-in-time stage: blocks of p * m values, each combined from p sub-transforms of m.
  struct Stage {
    int p;
    int m;
    size_t twiddles;  // offset of its (p - 1) m twiddles in m_twiddle
    size_t roots;     // offset of its p roots of unity (odd factors above 5)
  };

  int m_size;
  std::vector<int> m_order;     // the input in digit-reversed order feeds the first stage
  std::vector<Stage> m_stages;  // innermost first
  // Pairs of (re, im), each followed by its turned twin (-im, re): e^{-2 pi i j u / (p m)} for
  // j = 1..p-1, u = 0..m-1 of each stage, and e^{-2 pi i k / p}, k < p, for factors above 5.
  std::vector<double> m_twiddle;
  std::vector<double> m_work;     // the data being transformed, (re, im) pairs
  std::vector<double> m_scratch;  // one butterfly's values for the factors above 5
};

class Mdct {
 public:
  // n even, 2..1024; overlap even, 2..n (n: the full 50 % overlap). With a shorter overlap L the
  // window is zero over the first and last Z = (n - L) / 2 samples of the block and one around its
  // middle; the block then ends Z samples after the newest one (those zero-weighted samples are not
  // needed yet), and the input comes back L samples later instead of a whole frame.
  explicit Mdct(int n, int overlap = 0);
  int Size() const { return m_n; }
  int DelaySamples() const { return m_n - 2 * m_zeros; }
  // N new samples in, N coefficients out; keeps the samples for the next block's first half.
  void Forward(const double* samples, double* coefs);
  // N coefficients in, N samples out (windowed overlap-add with the previous block's second half).
  void Inverse(const double* coefs, double* samples);
  // Orthonormal DCT-IV (its own inverse).
  void DctIV(const double* in, double* out);
  const std::vector<double>& Window() const { return m_window; }

 private:
  int m_n;
  int m_zeros;                   // Z
  std::vector<double> m_window;  // first half of the 2N window; the second half mirrors it
  std::vector<double> m_block;   // the block's 2N samples (low overlap)
  std::vector<double> m_old;     // analysis: previous frame; synthesis uses m_overlap
  std::vector<double> m_overlap;
  std::vector<double> m_fold;
  std::vector<double> m_y;
  std::vector<std::complex<double>> m_z;
  std::vector<std::complex<double>> m_pre;   // e^{-i pi (4n+1) / 4N}
  std::vector<std::complex<double>> m_post;  // e^{-i pi k / N}
  ComplexFft m_fft;
};

// Modified Bessel function of the first kind, order 0, by its power series (terms until below 1e-70
// of the sum).
double BesselI0(double x);
