#include "reed_solomon.h"

#include <cstring>

namespace {

struct Tables {
  uint8_t exp[512];
  uint8_t log[256];
};

constexpr Tables MakeTables() {
  Tables t{};
  int x = 1;
  for (int i = 0; i < 255; ++i) {
    t.exp[i] = static_cast<uint8_t>(x);
    t.log[x] = static_cast<uint8_t>(i);
    x <<= 1;
    if (x & 0x100) x ^= 0x11D;
  }
  for (int i = 255; i < 512; ++i) t.exp[i] = t.exp[i - 255];
  return t;
}

constexpr Tables kT = MakeTables();  // exponent table repeated once: sums of two logs need no reduction

inline uint8_t FastMul(uint8_t a, uint8_t b) { return (a && b) ? kT.exp[kT.log[a] + kT.log[b]] : 0; }

}  // namespace

namespace gf256 {
uint8_t Mul(uint8_t a, uint8_t b) { return FastMul(a, b); }
uint8_t Inv(uint8_t a) { return kT.exp[255 - kT.log[a]]; }
uint8_t Exp(int i) { return kT.exp[i % 255]; }
}  // namespace gf256

ReedSolomonCodec::ReedSolomonCodec(int r) : m_r(r) {
  if (!IsValid()) return;
  // g(x) = prod (x + alpha^i), i = 1..r; coefficients lowest first, with the leading 1 implicit.
  std::vector<uint8_t> g(r + 1, 0);
  g[0] = 1;
  for (int i = 1; i <= r; ++i) {
    const uint8_t root = gf256::Exp(i);
    for (int j = i; j >= 1; --j) g[j] = g[j - 1] ^ gf256::Mul(g[j], root);
    g[0] = gf256::Mul(g[0], root);
  }
  m_generator.assign(g.begin(), g.begin() + r);
}

bool ReedSolomonCodec::Encode(const uint8_t* data, int k, uint8_t* parity) const {
  if (!IsValid() || k < 1 || k + m_r > 255) return false;
  uint8_t reg[32] = {0};
  const int r = m_r;
  for (int i = 0; i < k; ++i) {
    const uint8_t fb = data[i] ^ reg[r - 1];
    if (fb) {
      for (int j = r - 1; j >= 1; --j) reg[j] = reg[j - 1] ^ FastMul(m_generator[j], fb);
      reg[0] = FastMul(m_generator[0], fb);
    } else {
      for (int j = r - 1; j >= 1; --j) reg[j] = reg[j - 1];
      reg[0] = 0;
    }
  }
  for (int j = 0; j < r; ++j) parity[j] = reg[r - 1 - j];
  return true;
}

// With X_i = alpha^(n-1-i) the locator of position i, a codeword satisfies
// sum_i c_i X_i^j = 0 for j = 1..r. For t erasures the first t of these equations form
// A m = s, A[j][e] = X_e^(j+1), s_j = sum over present i of c_i X_i^(j+1). With B = A^-1 the
// missing symbols are m_e = sum_i c_i W[e][i], W[e][i] = sum_j B[e][j] X_i^(j+1).
bool ReedSolomonCodec::ErasureSolver::Prepare(const ReedSolomonCodec& codec, int n, const std::vector<int>& missing,
                                              int wantBelow) {
  const int t = static_cast<int>(missing.size());
  if (!codec.IsValid() || n < 1 || n > 255 || t > codec.m_r) return false;
  std::vector<bool> isMissing(n, false);
  for (int e : missing) {
    if (e < 0 || e >= n || isMissing[e]) return false;
    isMissing[e] = true;
  }
  m_n = n;
  m_missing = missing;
  m_present.clear();
  for (int i = 0; i < n; ++i)
    if (!isMissing[i]) m_present.push_back(i);
  if (t == 0) {
    m_weights.clear();
    m_wanted.clear();
    return true;
  }
  // Gauss-Jordan on [A | I].
  std::vector<uint8_t> a(t * 2 * t, 0);
  auto at = [&](int row, int col) -> uint8_t& { return a[row * 2 * t + col]; };
  for (int j = 0; j < t; ++j) {
    for (int e = 0; e < t; ++e) at(j, e) = gf256::Exp((n - 1 - missing[e]) * (j + 1));
    at(j, t + j) = 1;
  }
  for (int col = 0; col < t; ++col) {
    int pivot = col;
    while (pivot < t && at(pivot, col) == 0) ++pivot;
    if (pivot == t) return false;
    if (pivot != col)
      for (int c = 0; c < 2 * t; ++c) std::swap(at(pivot, c), at(col, c));
    const uint8_t inv = gf256::Inv(at(col, col));
    for (int c = 0; c < 2 * t; ++c) at(col, c) = gf256::Mul(at(col, c), inv);
    for (int row = 0; row < t; ++row) {
      if (row == col || at(row, col) == 0) continue;
      const uint8_t f = at(row, col);
      for (int c = 0; c < 2 * t; ++c) at(row, c) ^= FastMul(f, at(col, c));
    }
  }
  const int p = static_cast<int>(m_present.size());
  m_wanted.clear();
  for (int e = 0; e < t; ++e)
    if (missing[e] < wantBelow) m_wanted.push_back(e);
  m_weights.assign(m_wanted.size() * p, 0);
  for (size_t we = 0; we < m_wanted.size(); ++we) {
    const int e = m_wanted[we];
    for (int pi = 0; pi < p; ++pi) {
      const int i = m_present[pi];
      uint8_t w = 0;
      const int li = n - 1 - i;  // log of X_i
      int power = 0;              // log of X_i^(j+1), kept below 255
      for (int j = 0; j < t; ++j) {
        power += li;
        if (power >= 255) power -= 255;
        const uint8_t b = at(e, t + j);
        if (b) w ^= kT.exp[kT.log[b] + power];
      }
      m_weights[we * p + pi] = w;
    }
  }
  return true;
}

void ReedSolomonCodec::ErasureSolver::Apply(uint8_t* column) const {
  const int p = static_cast<int>(m_present.size());
  for (size_t we = 0; we < m_wanted.size(); ++we) {
    uint8_t v = 0;
    const uint8_t* w = &m_weights[we * p];
    for (int pi = 0; pi < p; ++pi) v ^= FastMul(w[pi], column[m_present[pi]]);
    column[m_missing[m_wanted[we]]] = v;
  }
}

bool ReedSolomonCodec::DecodeErasures(uint8_t* codeword, int n, const std::vector<int>& missing) const {
  ErasureSolver solver;
  if (!solver.Prepare(*this, n, missing)) return false;
  solver.Apply(codeword);
  return true;
}
