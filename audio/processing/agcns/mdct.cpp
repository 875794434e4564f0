#include "mdct.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kPi = 3.14159265358979323846;
}

double BesselI0(double x) {
  const double q = x * x / 4.0;
  double term = 1.0;
  double sum = 1.0;
  for (int k = 1; k < 1000; ++k) {
    term *= q / (static_cast<double>(k) * k);
    sum += term;
    if (term < 1e-70 * sum) break;
  }
  return sum;
}

namespace {
// The plain product: std::complex's operator* also checks for infinities on every call.
inline std::complex<double> Mul(std::complex<double> a, std::complex<double> b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}
}  // namespace

ComplexFft::ComplexFft(int size) : m_size(size), m_twiddle(size), m_work(size) {
  int n = size;
  // Radix 4 first (its butterfly needs no products), then 2, then the odd factors.
  while (n % 4 == 0) {
    m_factors.push_back(4);
    n /= 4;
  }
  while (n % 2 == 0 && n > 1) {
    m_factors.push_back(2);
    n /= 2;
  }
  for (int p = 3; n > 1; p += 2) {
    while (n % p == 0) {
      m_factors.push_back(p);
      n /= p;
    }
  }
  for (int k = 0; k < size; ++k) m_twiddle[k] = std::polar(1.0, -2.0 * kPi * k / size);
  int largest = 1;
  for (int f : m_factors) largest = std::max(largest, f);
  m_tmp.resize(largest);
}

void ComplexFft::Forward(std::complex<double>* data) {
  if (m_size <= 1) return;
  std::copy(data, data + m_size, m_work.begin());
  Recurse(m_work.data(), 1, data, m_size, 0);
}

// Decimation in time: `n` points of `in` taken every `stride`, result to `out` in order. The p
// sub-transforms land at out[q m .. q m + m); each output column k is twiddled, then put through a
// p-point DFT.
void ComplexFft::Recurse(const std::complex<double>* in, int stride, std::complex<double>* out, int n, int factor) {
  if (n == 1) {
    out[0] = in[0];
    return;
  }
  const int p = m_factors[factor];
  const int m = n / p;
  for (int q = 0; q < p; ++q) Recurse(in + q * stride, stride * p, out + q * m, m, factor + 1);
  const int step = m_size / n;  // twiddle index step for an n-point transform
  const std::complex<double>* tw = m_twiddle.data();
  if (p == 2) {
    for (int k = 0; k < m; ++k) {
      const std::complex<double> a = out[k], b = Mul(out[m + k], tw[k * step]);
      out[k] = a + b;
      out[k + m] = a - b;
    }
    return;
  }
  if (p == 4) {
    for (int k = 0; k < m; ++k) {
      const std::complex<double> s0 = out[k];
      const std::complex<double> s1 = Mul(out[m + k], tw[k * step]);
      const std::complex<double> s2 = Mul(out[2 * m + k], tw[2 * k * step]);
      const std::complex<double> s3 = Mul(out[3 * m + k], tw[3 * k * step]);
      const std::complex<double> t0 = s0 + s2, t1 = s0 - s2, t2 = s1 + s3;
      const std::complex<double> d = s1 - s3;
      const std::complex<double> t3(d.imag(), -d.real());  // -j (s1 - s3)
      out[k] = t0 + t2;
      out[k + m] = t1 + t3;
      out[k + 2 * m] = t0 - t2;
      out[k + 3 * m] = t1 - t3;
    }
    return;
  }
  std::complex<double>* tmp = m_tmp.data();
  const int root = m_size / p;  // e^{-2 pi i / p}
  std::complex<double> s[16];
  const bool small = p <= 16;
  for (int k = 0; k < m; ++k) {
    if (small) {
      s[0] = out[k];
      for (int q = 1; q < p; ++q) s[q] = Mul(out[q * m + k], tw[q * k * step]);
    }
    for (int r = 0; r < p; ++r) {
      std::complex<double> acc = 0.0;
      int e = 0;  // q r mod p
      for (int q = 0; q < p; ++q) {
        const std::complex<double> v = small ? s[q] : (q ? Mul(out[q * m + k], tw[q * k * step]) : out[k]);
        acc += q ? Mul(v, tw[e * root]) : v;
        e += r;
        if (e >= p) e -= p;
      }
      tmp[r] = acc;
    }
    for (int r = 0; r < p; ++r) out[k + r * m] = tmp[r];
  }
}

Mdct::Mdct(int n, int overlap)
    : m_n(n),
      m_zeros(overlap > 0 && overlap < n ? (n - overlap) / 2 : 0),
      m_window(n),
      m_block(m_zeros ? 2 * n : 0),
      m_old(n, 0.0),
      m_overlap(n / 2, 0.0),
      m_fold(n),
      m_y(n),
      m_z(n / 2),
      m_pre(n / 2),
      m_post(n / 2),
      m_fft(n / 2) {
  // Kaiser-Bessel-derived window, alpha 4: cumulative sums of the Kaiser kernel, square-rooted,
  // rising over the overlap L between Z zeros and Z ones.
  const int rise = n - 2 * m_zeros;
  std::vector<double> v(rise);
  double total = 0.0;
  for (int j = 0; j < rise; ++j) {
    const double t = 2.0 * j / rise - 1.0;
    v[j] = BesselI0(4.0 * kPi * std::sqrt(std::max(0.0, 1.0 - t * t)));
    total += v[j];
  }
  double run = 0.0;
  for (int k = 0; k < n; ++k) {
    if (k < m_zeros) {
      m_window[k] = 0.0;
    } else if (k < m_zeros + rise) {
      run += v[k - m_zeros];
      m_window[k] = std::sqrt(run / total);
    } else {
      m_window[k] = 1.0;
    }
  }
  for (int j = 0; j < n / 2; ++j) {
    m_pre[j] = std::polar(1.0, -kPi * (4.0 * j + 1.0) / (4.0 * n));
    m_post[j] = std::polar(1.0, -kPi * j / n);
  }
}

void Mdct::DctIV(const double* in, double* out) {
  const int half = m_n / 2;
  for (int j = 0; j < half; ++j) m_z[j] = std::complex<double>(in[2 * j], in[m_n - 1 - 2 * j]) * m_pre[j];
  m_fft.Forward(m_z.data());
  const double scale = std::sqrt(2.0 / m_n);
  for (int k = 0; k < half; ++k) {
    const std::complex<double> u = m_z[k] * m_post[k] * scale;
    out[2 * k] = u.real();
    out[m_n - 1 - 2 * k] = -u.imag();
  }
}

void Mdct::Forward(const double* samples, double* coefs) {
  const int n = m_n;
  const int half = n / 2;
  const double* w = m_window.data();
  const double* first = m_old.data();
  const double* second = samples;
  if (m_zeros) {
    // The block: the previous frame from Z on, this one, and Z samples still to come (weight zero).
    const int z = m_zeros;
    std::copy(m_old.begin() + z, m_old.end(), m_block.begin());
    std::copy(samples, samples + n, m_block.begin() + (n - z));
    std::fill(m_block.begin() + (2 * n - z), m_block.end(), 0.0);
    first = m_block.data();
    second = m_block.data() + n;
  }
  for (int i = 0; i < half; ++i) m_fold[i] = w[half - 1 - i] * first[half - 1 - i] + w[half + i] * first[half + i];
  for (int i = 0; i < half; ++i) m_fold[half + i] = w[n - 1 - i] * second[i] - w[i] * second[n - 1 - i];
  std::copy(samples, samples + n, m_old.begin());
  DctIV(m_fold.data(), coefs);
}

void Mdct::Inverse(const double* coefs, double* samples) {
  const int n = m_n;
  const int half = n / 2;
  const double* w = m_window.data();
  DctIV(coefs, m_y.data());
  // The block's first half overlapped with the previous block's second half; with a short overlap
  // its first Z samples went out with the previous call (the previous block alone weighs them) and
  // the first Z of this block's second half (this block alone weighs them) go out now.
  const int z = m_zeros;
  for (int i = z; i < half; ++i) samples[i - z] = w[i] * m_y[half - 1 - i] + w[n - 1 - i] * m_overlap[i];
  for (int i = 0; i < half; ++i)
    samples[half + i - z] = w[half + i] * m_y[i] - w[half - 1 - i] * m_overlap[half - 1 - i];
  for (int i = 0; i < z; ++i) samples[n - z + i] = m_y[half + i];
  std::copy(m_y.begin() + half, m_y.end(), m_overlap.begin());
}
