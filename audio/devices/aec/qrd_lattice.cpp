#include "qrd_lattice.h"

#include <algorithm>
#include <cmath>

#include <xmmintrin.h>

#include "aec_vector.h"
#include "qrd_lattice_kernel.h"

namespace {

// One band at a time; the reciprocal is exact.
struct ScalarOps {
  using T = float;
  static constexpr int kWidth = 1;
  static T Load(const float* p) { return *p; }
  static void Store(float* p, T v) { *p = v; }
  static T Set(float x) { return x; }
  static T Add(T a, T b) { return a + b; }
  static T Sub(T a, T b) { return a - b; }
  static T Mul(T a, T b) { return a * b; }
  // r = sqrt(q) and its exact reciprocal.
  static void RootAndInverse(T q, T& r, T& inv) {
    r = std::sqrt(q);
    inv = 1.0f / r;
  }
  // ifPositive where r > 0, otherwise `otherwise` (the rotation of a zero norm is the identity).
  static T SelectPositive(T r, T ifPositive, T otherwise) { return r > 0.0f ? ifPositive : otherwise; }
};

// Four bands at a time.
struct SseOps {
  using T = __m128;
  static constexpr int kWidth = 4;
  static T Load(const float* p) { return _mm_load_ps(p); }
  static void Store(float* p, T v) { _mm_store_ps(p, v); }
  static T Set(float x) { return _mm_set1_ps(x); }
  static T Add(T a, T b) { return _mm_add_ps(a, b); }
  static T Sub(T a, T b) { return _mm_sub_ps(a, b); }
  static T Mul(T a, T b) { return _mm_mul_ps(a, b); }
  // The approximate reciprocal root (12 bits) refined by one Newton step (about 22 bits), so that
  // the vector and scalar forms of the lattice stay together over a long run; the root is q times it
  // (0 where q is 0, where the reciprocal is infinite and the caller takes the identity rotation).
  static void RootAndInverse(T q, T& r, T& inv) {
    const T y = _mm_rsqrt_ps(q);
    inv = _mm_mul_ps(y, _mm_sub_ps(_mm_set1_ps(1.5f), _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.5f), q), _mm_mul_ps(y, y))));
    r = _mm_and_ps(_mm_cmpgt_ps(q, _mm_setzero_ps()), _mm_mul_ps(q, inv));
  }
  static T SelectPositive(T r, T ifPositive, T otherwise) {
    T mask = _mm_cmpgt_ps(r, _mm_setzero_ps());
    return _mm_or_ps(_mm_and_ps(mask, ifPositive), _mm_andnot_ps(mask, otherwise));
  }
};

}  // namespace

CQrdLattice::CQrdLattice(int stages, int bands)
    : m_m(stages > 0 ? stages : 512), m_b((bands > 0 && bands <= 1024) ? bands : 8), m_vector(aecvec::HasSse()) {
  m_startLambda = float(std::pow(0.998, 128.0 / m_m));
  const size_t rows = size_t(m_m + 1) * m_b;
  for (CAlignedArray<float>* a : {&m_aRe, &m_aIm, &m_bRe, &m_bIm, &m_cRe, &m_cIm, &m_ebRe, &m_ebIm, &m_rotC,
                                  &m_rotSRe, &m_rotSIm, &m_rf, &m_rb})
    a->Allocate(rows);
  m_epsRe.Allocate(m_b);
  m_epsIm.Allocate(m_b);
  m_gamma.Allocate(m_b);
  Reset();
}

void CQrdLattice::SetLambda(float lambda) {
  m_lambda = lambda;
  m_sqrtLambda = std::sqrt(lambda);
}

void CQrdLattice::Reset() {
  SetLambda(m_startLambda);
  m_nearPower = m_outPower = 0.0;
  m_blockCounter = 0;
  // No block before the first: no backward error and identity rotations. A lattice that has seen no
  // far signal then subtracts nothing and the near signal passes unchanged; a stored backward error
  // (a previous block's worth of far energy on every stage) made the stages predict the near signal
  // from it, 15-30 dB of a held tone taken away for 100 ms after every start.
  for (CAlignedArray<float>* a : {&m_aRe, &m_aIm, &m_bRe, &m_bIm, &m_cRe, &m_cIm, &m_ebRe, &m_ebIm, &m_rotSRe,
                                  &m_rotSIm})
    a->Fill(0.0f);
  m_rotC.Fill(1.0f);
  m_rf.Fill(0.1f);
  m_rb.Fill(0.1f);
  m_flatness = 0.1f;
  m_prevPeak = 0;
  m_movement = 0.0;
  m_delayEstimate = -1;
}

int CQrdLattice::Process(const float* farRe, const float* farIm, const float* nearRe, const float* nearIm,
                         float* outRe, float* outIm, int bands) {
  if (bands != m_b) return 0;
  int first = 0;
  const bool vector = m_vector && aecvec::UseSse() && m_b % 4 == 0 && aecvec::Aligned(farRe) &&
                      aecvec::Aligned(farIm) && aecvec::Aligned(nearRe) && aecvec::Aligned(nearIm) &&
                      aecvec::Aligned(outRe) && aecvec::Aligned(outIm);
  LatticeRows rows;
  rows.m = m_m;
  rows.b = m_b;
  rows.sqrtLambda = m_sqrtLambda;
  rows.aRe = m_aRe.Data(), rows.aIm = m_aIm.Data(), rows.bRe = m_bRe.Data(), rows.bIm = m_bIm.Data();
  rows.cRe = m_cRe.Data(), rows.cIm = m_cIm.Data(), rows.ebRe = m_ebRe.Data(), rows.ebIm = m_ebIm.Data();
  rows.rotC = m_rotC.Data(), rows.rotSRe = m_rotSRe.Data(), rows.rotSIm = m_rotSIm.Data();
  rows.rf = m_rf.Data(), rows.rb = m_rb.Data();
  rows.epsRe = m_epsRe.Data(), rows.epsIm = m_epsIm.Data(), rows.gamma = m_gamma.Data();
  if (vector) {
    // Eight bands a lane where the processor has AVX, the rest four at a time.
    if (m_b % 8 == 0 && aecvec::UseAvx()) first = LatticeBandsAvx(rows, farRe, farIm, nearRe, nearIm);
    for (; first < m_b; first += 32) {
      const int groups = (m_b - first) / 4 < 8 ? (m_b - first) / 4 : 8;
      LatticeBands<SseOps>(rows, first, groups, farRe, farIm, nearRe, nearIm);
    }
  }
  for (; first < m_b; first += 8) {
    const int groups = m_b - first < 8 ? m_b - first : 8;
    LatticeBands<ScalarOps>(rows, first, groups, farRe, farIm, nearRe, nearIm);
  }
  aecvec::DivBy(m_epsRe.Data(), m_epsIm.Data(), m_gamma.Data(), outRe, outIm, m_b);

  Monitor();
  // A flat profile means no echo path stands out, and the near signal passes through, unless the
  // lattice is in fact removing an echo: a room whose response outlasts the stages fills them all
  // evenly too, and passing its echo through would lose 30-40 dB of cancellation.
  double nearPower = 0.0, outPower = 0.0;
  for (int b = 0; b < m_b; ++b) {
    nearPower += double(nearRe[b]) * nearRe[b] + double(nearIm[b]) * nearIm[b];
    outPower += double(outRe[b]) * outRe[b] + double(outIm[b]) * outIm[b];
  }
  m_nearPower += kPowerSmoothing * (nearPower - m_nearPower);
  m_outPower += kPowerSmoothing * (outPower - m_outPower);
  if (m_lambda == kLambdaMax && m_flatness > 0.17f && m_outPower >= kRemovingEcho * m_nearPower) {
    for (int b = 0; b < m_b; ++b) {
      outRe[b] = nearRe[b];
      outIm[b] = nearIm[b];
    }
  }
  return m_b;
}

void CQrdLattice::Monitor() {
  const unsigned k = m_blockCounter++;
  if (k & 1u) return;
  const int band = m_b > 1 ? 1 : 0;
  float largest = 0.0f;
  double sum = 0.0;
  int peak = 0;
  for (int m = 0; m < m_m; ++m) {
    const size_t o = size_t(m) * m_b + band;
    const float rb = m_rb[o];
    const float c2 = m_cRe[o] * m_cRe[o] + m_cIm[o] * m_cIm[o];
    const float om = rb > 0.0f ? c2 / (rb * rb) : 0.0f;
    sum += om;
    if (om > largest) {
      largest = om;
      peak = m;
    }
  }
  const double mean = sum / m_m;
  // With every stage at 0 no echo path stands out: the profile counts as flat.
  const double ratio = (largest > 0.0f && std::isfinite(largest)) ? mean / largest : 1.0;
  m_flatness = float(0.2 * ratio + 0.8 * m_flatness);
  m_movement = 0.05 * std::abs(peak - m_prevPeak) + 0.95 * m_movement;

  float lambda = m_lambda;
  if (m_flatness > 0.1f)
    lambda += 5e-6f;
  else if (m_flatness < 0.06f)
    lambda -= 5e-6f;
  if (lambda < kLambdaMin) lambda = kLambdaMin;
  if (lambda > kLambdaMax) lambda = kLambdaMax;
  // A lattice removing an echo has an echo path, flat profile or not: a room that outlasts the
  // stages fills them all evenly. There the part of the room past the last stage turns with
  // frequency, and on a far signal of a few lines (a held tone) the lattice matches it only as
  // long as it follows the lines' slow vibrato; with the top factor's memory (5000 blocks, 10 s
  // of 2 ms blocks) it could not, and half a note went by at 20-30 dB instead of 55. So while removing an echo the
  // factor stays at or glides down to kLambdaRemoving; with no echo to remove it may rise to the
  // top again (and the near signal may pass through).
  if (m_outPower < kRemovingEcho * m_nearPower && lambda > kLambdaRemoving)
    lambda = std::max(kLambdaRemoving, m_lambda - 5e-6f);
  if (lambda != m_lambda) SetLambda(lambda);

  if (m_lambda == kLambdaMin && peak == m_prevPeak && m_movement < 1e-10)
    m_delayEstimate = peak;
  else if (peak == 0 && m_prevPeak == 0 && m_movement < 1e-40)
    m_delayEstimate = 0;
  else
    m_delayEstimate = -1;
  m_prevPeak = peak;
}

void CQrdLattice::GetDelayEstimate(int* estimate, int* stages) const {
  if (estimate) *estimate = m_delayEstimate;
  if (stages) *stages = m_m;
}
