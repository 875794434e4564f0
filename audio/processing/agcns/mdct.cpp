#include "mdct.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

// A complex value as the two lanes (re, im) of one SSE2 register; a product with a factor w is
// a.re (w.re, w.im) + a.im (-w.im, w.re), the factor kept with its turned twin beside it.
typedef double Lanes __attribute__((vector_size(16)));

inline Lanes Load(const double* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void Store(double* p, Lanes v) { std::memcpy(p, &v, sizeof v); }
// a times the factor at w (four doubles: the factor, then its turned twin).
inline Lanes Mul(Lanes a, const double* w) { return Lanes{a[0], a[0]} * Load(w) + Lanes{a[1], a[1]} * Load(w + 2); }
// The plain product: std::complex's operator* also checks for infinities on every call.
inline std::complex<double> Product(std::complex<double> a, std::complex<double> b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}
// -j z: (z.im, -z.re).
inline Lanes MinusJ(Lanes z) { return Lanes{z[1], -z[0]}; }

void PutFactor(std::vector<double>& table, double angle) {
  const double re = std::cos(angle), im = std::sin(angle);
  table.insert(table.end(), {re, im, -im, re});
}

}  // namespace

ComplexFft::ComplexFft(int size) : m_size(size), m_order(size), m_work(2 * static_cast<size_t>(size)) {
  // Outermost factor first: radix 4 (its butterfly needs no products), then 2, then the odd ones.
  std::vector<int> factors;
  int n = size;
  while (n % 4 == 0) {
    factors.push_back(4);
    n /= 4;
  }
  while (n % 2 == 0 && n > 1) {
    factors.push_back(2);
    n /= 2;
  }
  for (int p = 3; n > 1; p += 2) {
    while (n % p == 0) {
      factors.push_back(p);
      n /= p;
    }
  }
  // Place k after the digit reversal holds input index order[k]: at each level, k's block of len
  // values takes sub-transform j = (k mod len) / (len / p) from the inputs of residue j.
  for (int k = 0; k < size; ++k) {
    int index = 0, stride = 1, rest = k, len = size;
    for (int p : factors) {
      const int m = len / p;
      index += (rest % len) / m * stride;
      stride *= p;
      rest %= m;
      len = m;
    }
    m_order[k] = index;
  }
  int len = 1;
  for (auto it = factors.rbegin(); it != factors.rend(); ++it) {
    Stage stage;
    stage.p = *it;
    stage.m = len;
    len *= stage.p;
    stage.twiddles = m_twiddle.size();
    for (int j = 1; j < stage.p; ++j)
      for (int u = 0; u < stage.m; ++u) PutFactor(m_twiddle, -2.0 * kPi * j * u / len);
    stage.roots = m_twiddle.size();
    if (stage.p > 5)
      for (int k = 0; k < stage.p; ++k) PutFactor(m_twiddle, -2.0 * kPi * k / stage.p);
    m_stages.push_back(stage);
    m_scratch.resize(std::max(m_scratch.size(), 2 * static_cast<size_t>(stage.p)));
  }
}

namespace {

// The p-point DFT of s into p places `step` doubles apart (p = 2, 3, 4, 5).
template <int p>
inline void Butterfly(const Lanes* s, double* o, int step) {
  if constexpr (p == 2) {
    Store(o, s[0] + s[1]);
    Store(o + step, s[0] - s[1]);
  } else if constexpr (p == 4) {
    const Lanes t0 = s[0] + s[2], t1 = s[0] - s[2], t2 = s[1] + s[3], t3 = MinusJ(s[1] - s[3]);
    Store(o, t0 + t2);
    Store(o + step, t1 + t3);
    Store(o + 2 * step, t0 - t2);
    Store(o + 3 * step, t1 - t3);
  } else if constexpr (p == 3) {
    constexpr double c = -0.5, sn = 0.86602540378443864676;  // cos and sin of 2 pi / 3
    const Lanes sum = s[1] + s[2];
    const Lanes a = s[0] + Lanes{c, c} * sum;
    const Lanes d = MinusJ(Lanes{sn, sn} * (s[1] - s[2]));
    Store(o, s[0] + sum);
    Store(o + step, a + d);
    Store(o + 2 * step, a - d);
  } else {
    static_assert(p == 5);
    // cos and sin of 2 pi / 5 and 4 pi / 5.
    constexpr double c1 = 0.30901699437494742410, c2 = -0.80901699437494742410;
    constexpr double s1 = 0.95105651629515357212, s2 = 0.58778525229247312917;
    const Lanes a1 = s[1] + s[4], a2 = s[2] + s[3], b1 = s[1] - s[4], b2 = s[2] - s[3];
    const Lanes r1 = s[0] + Lanes{c1, c1} * a1 + Lanes{c2, c2} * a2;
    const Lanes r2 = s[0] + Lanes{c2, c2} * a1 + Lanes{c1, c1} * a2;
    const Lanes i1 = MinusJ(Lanes{s1, s1} * b1 + Lanes{s2, s2} * b2);
    const Lanes i2 = MinusJ(Lanes{s2, s2} * b1 - Lanes{s1, s1} * b2);
    Store(o, s[0] + a1 + a2);
    Store(o + step, r1 + i1);
    Store(o + 4 * step, r1 - i1);
    Store(o + 2 * step, r2 + i2);
    Store(o + 3 * step, r2 - i2);
  }
}

// One stage of `size` values in blocks of p m: the values of sub-transform j > 0 times
// e^{-2 pi i j u / (p m)} (the stage's twiddles `tw`), then through the p-point DFT.
template <int p>
void RunStage(double* x, int size, int m, const double* tw) {
  const int step = 2 * m;
  for (int block = 0; block < size; block += p * m) {
    double* b = x + 2 * block;
    Lanes s[p];
#pragma GCC unroll 5
    for (int j = 0; j < p; ++j) s[j] = Load(b + j * step);
    Butterfly<p>(s, b, step);
    for (int u = 1; u < m; ++u) {
      double* o = b + 2 * u;
      s[0] = Load(o);
#pragma GCC unroll 5
      for (int j = 1; j < p; ++j) s[j] = Mul(Load(o + j * step), tw + 4 * ((j - 1) * m + u));
      Butterfly<p>(s, o, step);
    }
  }
}

}  // namespace

void ComplexFft::Forward(std::complex<double>* data) {
  if (m_size <= 1) return;
  const double* in = reinterpret_cast<const double*>(data);
  double* x = m_work.data();
  for (int k = 0; k < m_size; ++k) Store(x + 2 * k, Load(in + 2 * m_order[k]));
  for (const Stage& st : m_stages) {
    const double* tw = m_twiddle.data() + st.twiddles;
    switch (st.p) {
      case 2: RunStage<2>(x, m_size, st.m, tw); continue;
      case 3: RunStage<3>(x, m_size, st.m, tw); continue;
      case 4: RunStage<4>(x, m_size, st.m, tw); continue;
      case 5: RunStage<5>(x, m_size, st.m, tw); continue;
      default: break;
    }
    // Any other odd factor: its p-point DFT through its roots of unity, one by one.
    const int p = st.p, m = st.m, step = 2 * m;
    const double* roots = m_twiddle.data() + st.roots;
    double* s = m_scratch.data();
    for (int block = 0; block < m_size; block += p * m) {
      for (int u = 0; u < m; ++u) {
        double* o = x + 2 * (block + u);
        for (int j = 0; j < p; ++j) {
          const Lanes v = Load(o + j * step);
          Store(s + 2 * j, j && u ? Mul(v, tw + 4 * ((j - 1) * m + u)) : v);
        }
        for (int q = 0; q < p; ++q) {
          Lanes acc = Load(s);
          int e = 0;  // q j mod p
          for (int j = 1; j < p; ++j) {
            e += q;
            if (e >= p) e -= p;
            acc += Mul(Load(s + 2 * j), roots + 4 * e);
          }
          Store(o + q * step, acc);
        }
      }
    }
  }
  std::memcpy(reinterpret_cast<double*>(data), x, sizeof(double) * 2 * static_cast<size_t>(m_size));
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
  for (int j = 0; j < half; ++j) m_z[j] = Product(std::complex<double>(in[2 * j], in[m_n - 1 - 2 * j]), m_pre[j]);
  m_fft.Forward(m_z.data());
  const double scale = std::sqrt(2.0 / m_n);
  for (int k = 0; k < half; ++k) {
    const std::complex<double> u = Product(m_z[k], m_post[k]) * scale;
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
