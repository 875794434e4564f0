/*
 * Turns a time-domain echo canceller into many slow narrow-band ones. A block of far and near
 * samples is split into K complex bands, the lattice subtracts its echo estimate in the lower K/2,
 * the upper half is rebuilt by symmetry, and synthesis returns the cleaned block. An optional gain
 * per band between lattice and synthesis presses down what echo is left. The constructor fixes K,
 * the stage count and the prototype filter, and processing does nothing unless all of that
 * succeeded. Lattice and gain state can restart alone, while a full reset also empties the filter
 * banks.
 */
#include "subband_aec.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace {

// Scaling filter of the Daubechies wavelet with 8 vanishing moments (I. Daubechies, "Ten Lectures on
// Wavelets", 1992, Table 6.1, N = 8), read from its last entry to its first; sum sqrt(2), energy 1.
constexpr float kDaub8[16] = {
    -0.00011747678400228192f, 0.0006754494059985568f, -0.0003917403729959771f, -0.00487035299301066f,
    0.008746094047015655f,    0.013981027917015516f,  -0.04408825393106472f,   -0.01736930100202211f,
    0.128747426620186f,       0.00047248457399797254f, -0.2840155429624281f,    -0.015829105256023893f,
    0.5853546836548691f,      0.6756307362980128f,    0.3128715909144659f,     0.05441584224308161f};

// The result is a multiple of 8 and at least 8, so K/2 is a whole number of bands. With n = 128 a
// ratio of 2.0 gives 256 bands; a ratio of 1.0 is raised to 1.25 and gives 160.
int BandCount(double oversampling, int n) {
  double c = std::clamp(oversampling, 1.25, 2.0);
  int k = 8 * int(std::lround(c * n / 8.0));
  if (k < 8) k = 8;
  if (k & 1) ++k;
  return k;
}

}  // namespace

// Stretches the 16 wavelet taps to 8K by Fourier interpolation: their 16-point spectrum is placed
// in an 8K-bin spectrum that is otherwise zero, and transformed back. For K = 256 that makes 2048
// taps, 128 times as dense.
std::vector<float> CSubbandAec::DesignPrototype(int k) {
  const int l = 8 * k;
  std::complex<double> f[16];
  for (int b = 0; b < 16; ++b) {
    std::complex<double> sum = 0.0;
    for (int n = 0; n < 16; ++n) sum += double(kDaub8[n]) * std::polar(1.0, -2.0 * M_PI * b * n / 16.0);
    f[b] = sum;
  }
  std::vector<std::complex<double>> bins(l, 0.0);
  for (int b = 0; b < 8; ++b) bins[b] = f[b];
  // The mirrored conjugates make the inverse transform real, so taking x.real() below loses
  // nothing but rounding.
  for (int b = 1; b < 8; ++b) bins[l - b] = std::conj(f[b]);
  std::vector<double> h(l);
  for (int n = 0; n < l; ++n) {
    std::complex<double> x = 0.0;
    for (int b = 0; b < l; ++b) {
      // At most 15 of the l bins are filled; skipping the others keeps this direct sum affordable.
      if (bins[b] == 0.0) continue;
      x += bins[b] * std::polar(1.0, 2.0 * M_PI * double((long(b) * n) % l) / l);
    }
    h[n] = x.real() / k;
  }
  double largest = 0.0, energy = 0.0;
  for (double v : h) {
    largest = std::max(largest, std::abs(v));
    energy += v * v;
  }
  std::vector<float> out(l);
  // Afterwards the sum of squares equals the largest magnitude: both become largest * largest /
  // energy. Any constant factor on h, such as the 1 / k above, cancels here.
  for (int n = 0; n < l; ++n) out[n] = float(h[n] * largest / energy);
  return out;
}

CSubbandAec::CSubbandAec(double oversampling, int n, int tailSamples) : m_n(n), m_tail(tailSamples) {
  // Returning here leaves m_k at 0, m_valid false and the lattice null, which the other methods
  // test for.
  if (n <= 0 || tailSamples <= 0) return;
  m_k = BandCount(oversampling, n);
  // Rounds up so that the stages cover the whole tail: 1000 samples in blocks of 128 need 8
  // stages, not 7.
  m_m = (tailSamples + n - 1) / n;
  const int half = m_k / 2;
  m_lattice = std::make_unique<CQrdLattice>(m_m, half);
  bool ok = true;
  for (CAlignedArray<float>* a : {&m_farRe, &m_farIm, &m_nearRe, &m_nearIm, &m_outRe, &m_outIm})
    ok = a->Allocate(m_k) && ok;
  for (CAlignedArray<float>* a : {&m_sRe, &m_sIm, &m_q, &m_gRe, &m_gIm}) ok = a->Allocate(m_k) && ok;
  m_prototype = DesignPrototype(m_k);
  m_valid = ok && SetPrototype(m_prototype.data(), int(m_prototype.size()));
  Reset();
}

bool CSubbandAec::SetPrototype(const float* h, int length) {
  if (!h || length <= 0 || m_k <= 0 || length % m_k) return false;
  std::vector<float> reversed(h, h + length);
  // Synthesis runs the prototype backwards, so the phase of analysis and synthesis together is
  // linear, as DelaySamples() assumes.
  std::reverse(reversed.begin(), reversed.end());
  return m_farBank.Init(m_k, m_n, h, length) && m_nearBank.Init(m_k, m_n, h, length) &&
         m_synthesis.Init(m_k, m_n, reversed.data(), length);
}

void CSubbandAec::Reset() {
  m_farBank.Reset();
  m_nearBank.Reset();
  m_synthesis.Reset();
  Restart();
}

void CSubbandAec::Restart() {
  if (m_lattice) m_lattice->Reset();
  if (m_k) {
    m_sRe.Fill(1e-10f);
    m_sIm.Fill(0.0f);
    m_q.Fill(1e-10f);
    m_gRe.Fill(1.0f);
    m_gIm.Fill(1.0f);
  }
}

void CSubbandAec::Process(const float* farBlock, const float* nearBlock, float* out, int count, bool postFilter) {
  // On a wrong count, out is left untouched.
  if (!m_valid || count != m_n) return;
  const int half = m_k / 2;
  m_farBank.Process(farBlock, m_farRe.Data(), m_farIm.Data());
  m_nearBank.Process(nearBlock, m_nearRe.Data(), m_nearIm.Data());
  m_lattice->Process(m_farRe.Data(), m_farIm.Data(), m_nearRe.Data(), m_nearIm.Data(), m_outRe.Data(),
                     m_outIm.Data(), half);
  // Band K-1-i is the conjugate of band i, which makes the synthesized signal real. With K = 256,
  // band 0 fills 255 and band 127 fills 128.
  for (int i = 0; i < half; ++i) {
    m_outRe[m_k - 1 - i] = m_outRe[i];
    m_outIm[m_k - 1 - i] = -m_outIm[i];
  }
  if (postFilter) PostFilter();
  m_synthesis.Process(m_outRe.Data(), m_outIm.Data(), out);
}

// Must run after the lattice and before synthesis, since it compares this block's near bands with
// the lattice output and overwrites the latter, mirror bands included.
void CSubbandAec::PostFilter() {
  const int half = m_k / 2;
  const float floorMag = float(std::pow(10.0, -0.3));
  const float floor2 = floorMag * floorMag;
  for (int i = 0; i < half; ++i) {
    const float er = m_outRe[i], ei = m_outIm[i];
    const float yr = m_nearRe[i], yi = m_nearIm[i];
    // S: smoothed cross spectrum of output and near signal; Q: smoothed power of the removed echo.
    m_sRe[i] = 0.2f * (er * yr + ei * yi) + 0.8f * m_sRe[i];
    m_sIm[i] = 0.2f * (ei * yr - er * yi) + 0.8f * m_sIm[i];
    const float dr = yr - er, di = yi - ei;
    m_q[i] = 0.2f * (dr * dr + di * di) + 0.8f * m_q[i];
    // G' = S / (S + Q), with a small term that keeps the quotient defined.
    const float den_r = m_sRe[i] + m_q[i] + 1e-20f, den_i = m_sIm[i];
    const float den2 = den_r * den_r + den_i * den_i + 1e-30f;
    float gr = (m_sRe[i] * den_r + m_sIm[i] * den_i) / den2;
    float gi = (m_sIm[i] * den_r - m_sRe[i] * den_i) / den2;
    const float mag2 = gr * gr + gi * gi;
    // The floor is 10^-0.3, about 0.5 or -6 dB. With near 1 and output 0.1 held steady, S = 0.1
    // and Q = 0.81 give a gain of 0.11, which is lifted to 0.5 with its phase kept.
    if (mag2 < floor2) {
      const float scale = floorMag / std::sqrt(mag2 + 1e-10f);
      gr *= scale;
      gi *= scale;
    }
    m_gRe[i] = 0.4f * gr + 0.6f * m_gRe[i];
    m_gIm[i] = 0.4f * gi + 0.6f * m_gIm[i];
    const float nr = m_gRe[i] * er - m_gIm[i] * ei;
    const float ni = m_gRe[i] * ei + m_gIm[i] * er;
    m_outRe[i] = nr;
    m_outIm[i] = ni;
    m_outRe[m_k - 1 - i] = nr;
    m_outIm[m_k - 1 - i] = -ni;
  }
}
