// MDCT with 50 % overlap for the noise suppressor: blocks of 2N samples (the previous frame and this
// one), a Kaiser-Bessel-derived window of alpha 4 and an orthonormal DCT-IV computed through an
// N/2-point complex FFT (radix 2 with mixed-radix stages for odd factors). The inverse is the same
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
  void Recurse(const std::complex<double>* in, int stride, std::complex<double>* out, int n, int factor);

  int m_size;
  std::vector<int> m_factors;
  std::vector<std::complex<double>> m_twiddle;  // e^{-2 pi i k / size}
  std::vector<std::complex<double>> m_work;
  std::vector<std::complex<double>> m_tmp;  // one radix-p butterfly's outputs
};

class Mdct {
 public:
  // n even, 2..1024.
  explicit Mdct(int n);
  int Size() const { return m_n; }
  // N new samples in, N coefficients out; keeps the samples as the next block's first half.
  void Forward(const double* samples, double* coefs);
  // N coefficients in, N samples out (windowed overlap-add with the previous frame's second half).
  void Inverse(const double* coefs, double* samples);
  // Orthonormal DCT-IV (its own inverse).
  void DctIV(const double* in, double* out);
  const std::vector<double>& Window() const { return m_window; }

 private:
  int m_n;
  std::vector<double> m_window;  // first half of the 2N window; the second half mirrors it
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
