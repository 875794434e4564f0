/*
 * Splits a real signal into K complex bands and puts it back together, N samples a call. Analysis
 * windows its delay line with the prototype, folds the products to K values, turns them by half a
 * bin and takes a DFT; synthesis runs a DFT over the bands, weights it with a modulated prototype
 * and overlap-adds the real part. Both keep signal history between calls, so blocks must come in
 * order, after an Init that returned true.
 */
#include "filter_bank.h"

#include <cmath>
#include <cstring>

#include "aec_vector.h"
#include "qrd_lattice_kernel.h"

bool CDftTable::Init(int k) {
  m_k = 0;
  if (k <= 0) return false;
  if (!m_cos.Allocate(size_t(k) * k) || !m_sin.Allocate(size_t(k) * k)) return false;
  for (int n = 0; n < k; ++n) {
    for (int b = 0; b < k; ++b) {
      // Reduce the exponent first so the table is exact to the last bit of float.
      long idx = (long(n) * b) % k;
      double ang = 2.0 * M_PI * double(idx) / k;
      m_cos[size_t(n) * k + b] = float(std::cos(ang));
      m_sin[size_t(n) * k + b] = float(std::sin(ang));
    }
  }
  // Set only once both tables are filled, so a failed Init leaves the size at 0.
  m_k = k;
  return true;
}

void CDftTable::Transform(const float* inRe, const float* inIm, float* outRe, float* outIm, int outCount) const {
  if (outCount <= m_k && aecvec::UseAvx() &&
      DftTransformAvx(m_cos.Data(), m_sin.Data(), m_k, inRe, inIm, outRe, outIm, outCount))
    return;
  // The sums build up in the outputs while the inputs are still being read, so the two must not
  // overlap.
  for (int b = 0; b < outCount; ++b) outRe[b] = outIm[b] = 0.0f;
  for (int n = 0; n < m_k; ++n) {
    const float xr = inRe[n], xi = inIm[n];
    const float* c = m_cos.Data() + size_t(n) * m_k;
    const float* s = m_sin.Data() + size_t(n) * m_k;
    for (int b = 0; b < outCount; ++b) {
      outRe[b] += xr * c[b] - xi * s[b];
      outIm[b] += xr * s[b] + xi * c[b];
    }
  }
}

bool CAnalysisFilterBank::Init(int k, int n, const float* h, int length) {
  m_k = m_n = m_l = 0;
  if (!h || k <= 0 || n <= 0 || k < n || (k & 1) || length <= 0) return false;
  // Rounds up to whole blocks of K: length 100 with K 32 gives 128.
  int l = (length + k - 1) / k * k;
  if (!m_h.Allocate(l) || !m_delay.Allocate(l) || !m_work.Allocate(l) || !m_fold.Allocate(k) ||
      !m_twRe.Allocate(k) || !m_twIm.Allocate(k) || !m_inRe.Allocate(k) || !m_inIm.Allocate(k) || !m_dft.Init(k))
    return false;
  for (int i = 0; i < length; ++i) m_h[i] = h[i];
  for (int r = 0; r < k; ++r) {
    m_twRe[r] = float(std::cos(M_PI * r / k));
    m_twIm[r] = float(std::sin(M_PI * r / k));
  }
  m_k = k;
  m_n = n;
  m_l = l;
  return true;
}

void CAnalysisFilterBank::Reset() {
  if (m_l) m_delay.Fill(0.0f);
}

void CAnalysisFilterBank::Process(const float* samples, float* bandRe, float* bandIm) {
  float* d = m_delay.Data();
  std::memmove(d + m_n, d, sizeof(float) * size_t(m_l - m_n));
  // Reversed, so that d[0] is the newest sample and lines up with h[0].
  for (int i = 0; i < m_n; ++i) d[i] = samples[m_n - 1 - i];
  aecvec::Mul(m_h.Data(), d, m_work.Data(), m_l);
  aecvec::AltBlockSum(m_work.Data(), m_k, m_l / m_k, m_fold.Data());
  aecvec::Mul(m_fold.Data(), m_twRe.Data(), m_inRe.Data(), m_k);
  aecvec::Mul(m_fold.Data(), m_twIm.Data(), m_inIm.Data(), m_k);
  // The input is real, so band K-1-k is the conjugate of band k: transform the lower half only.
  const int half = m_k / 2;
  m_dft.Transform(m_inRe.Data(), m_inIm.Data(), bandRe, bandIm, half);
  // With K 8, band 0 fills 7 and band 3 fills 4; the half-bin shift leaves no band its own mirror,
  // hence the even K.
  for (int b = 0; b < half; ++b) {
    bandRe[m_k - 1 - b] = bandRe[b];
    bandIm[m_k - 1 - b] = -bandIm[b];
  }
}

bool CSynthesisFilterBank::Init(int k, int n, const float* f, int length) {
  m_k = m_n = m_l = 0;
  if (!f || k <= 0 || n <= 0 || k < n || length <= 0 || length % k) return false;
  if (!m_gRe.Allocate(length) || !m_gIm.Allocate(length) || !m_acc.Allocate(length) || !m_zRe.Allocate(k) ||
      !m_zIm.Allocate(k) || !m_dft.Init(k))
    return false;
  for (int i = 0; i < length; ++i) {
    // The phase repeats every 2K samples, so reducing the index first keeps the angle below 2 pi.
    double ang = M_PI * double(i % (2 * k)) / k;
    m_gRe[i] = float(n * double(f[i]) * std::cos(ang));
    m_gIm[i] = float(n * double(f[i]) * std::sin(ang));
  }
  m_k = k;
  m_n = n;
  m_l = length;
  return true;
}

void CSynthesisFilterBank::Reset() {
  if (m_l) m_acc.Fill(0.0f);
}

void CSynthesisFilterBank::Process(const float* bandRe, const float* bandIm, float* samples) {
  m_dft.Transform(bandRe, bandIm, m_zRe.Data(), m_zIm.Data(), m_k);
  float* acc = m_acc.Data();
  const float* gr = m_gRe.Data();
  const float* gi = m_gIm.Data();
  // The DFT output repeats every K samples, so one transform serves every block of the prototype;
  // the sign change between blocks is already in the tables.
  for (int base = 0; base < m_l; base += m_k) {
    for (int r = 0; r < m_k; ++r) acc[base + r] += m_zRe[r] * gr[base + r] - m_zIm[r] * gi[base + r];
  }
  // Later blocks start N samples further on, so these N sums are complete.
  for (int i = 0; i < m_n; ++i) samples[i] = acc[i];
  std::memmove(acc, acc + m_n, sizeof(float) * size_t(m_l - m_n));
  // The freed tail must start from zero, as the next call adds to it.
  std::memset(acc + m_l - m_n, 0, sizeof(float) * size_t(m_n));
}
