#include "qrd_lattice.h"

#include <cmath>

#include <xmmintrin.h>

#include "aec_vector.h"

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
  static T Sqrt(T a) { return std::sqrt(a); }
  static T Recip(T a) { return 1.0f / a; }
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
  static T Sqrt(T a) { return _mm_sqrt_ps(a); }
  // The approximate reciprocal (12 bits) refined by one Newton step (about 22 bits), so that the
  // vector and scalar forms of the lattice stay together over a long run.
  static T Recip(T a) {
    T x = _mm_rcp_ps(a);
    return _mm_sub_ps(_mm_add_ps(x, x), _mm_mul_ps(a, _mm_mul_ps(x, x)));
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
  m_blockCounter = 0;
  const float sq1 = std::sqrt(1.0f - m_lambda);
  for (CAlignedArray<float>* a : {&m_aRe, &m_aIm, &m_bRe, &m_bIm, &m_cRe, &m_cIm, &m_ebIm, &m_rotSIm}) a->Fill(0.0f);
  m_ebRe.Fill(0.1f * sq1);
  m_rotC.Fill(m_sqrtLambda);
  m_rotSRe.Fill(sq1);
  m_rf.Fill(0.1f);
  m_rb.Fill(0.1f);
  m_flatness = 0.1f;
  m_prevPeak = 0;
  m_movement = 0.0;
  m_delayEstimate = -1;
}

template <class Ops>
void CQrdLattice::ProcessBands(int first, const float* farRe, const float* farIm, const float* nearRe,
                               const float* nearIm) {
  using T = typename Ops::T;
  const T sql = Ops::Set(m_sqrtLambda);
  const T one = Ops::Set(1.0f);
  const T zero = Ops::Set(0.0f);

  // A rotation from error x and energy root R: a = sqrt(lambda) R, r = |(x, a)|, c = a / r, s = x / r.
  auto rotation = [&](T xr, T xi, float* rp, T& c, T& sr, T& si) {
    T a = Ops::Mul(sql, Ops::Load(rp));
    T r = Ops::Sqrt(Ops::Add(Ops::Add(Ops::Mul(xr, xr), Ops::Mul(xi, xi)), Ops::Mul(a, a)));
    T inv = Ops::Recip(r);
    c = Ops::SelectPositive(r, Ops::Mul(a, inv), one);
    sr = Ops::SelectPositive(r, Ops::Mul(xr, inv), zero);
    si = Ops::SelectPositive(r, Ops::Mul(xi, inv), zero);
    Ops::Store(rp, r);
  };
  // Applies (c, s) to state Z and error e: Z' = sqrt(lambda) Z; e <- c e - s Z'; Z <- c Z' + conj(s) e.
  auto apply = [&](T c, T sr, T si, float* zrp, float* zip, T& er, T& ei) {
    T zr = Ops::Mul(sql, Ops::Load(zrp));
    T zi = Ops::Mul(sql, Ops::Load(zip));
    T ner = Ops::Sub(Ops::Mul(c, er), Ops::Sub(Ops::Mul(sr, zr), Ops::Mul(si, zi)));
    T nei = Ops::Sub(Ops::Mul(c, ei), Ops::Add(Ops::Mul(sr, zi), Ops::Mul(si, zr)));
    Ops::Store(zrp, Ops::Add(Ops::Mul(c, zr), Ops::Add(Ops::Mul(sr, er), Ops::Mul(si, ei))));
    Ops::Store(zip, Ops::Add(Ops::Mul(c, zi), Ops::Sub(Ops::Mul(sr, ei), Ops::Mul(si, er))));
    er = ner;
    ei = nei;
  };

  T betaR = Ops::Load(farRe + first), betaI = Ops::Load(farIm + first);
  T phiR = betaR, phiI = betaI;
  T epsR = Ops::Load(nearRe + first), epsI = Ops::Load(nearIm + first);
  T gamma = one;
  for (int m = 0; m < m_m; ++m) {
    const size_t o = size_t(m) * m_b + first;
    T cb, sbr, sbi, cf, sfr, sfi;
    rotation(betaR, betaI, m_rb.Data() + o, cb, sbr, sbi);
    rotation(phiR, phiI, m_rf.Data() + o, cf, sfr, sfi);
    // Forward prediction with the backward rotation stored at the previous block.
    apply(Ops::Load(m_rotC.Data() + o), Ops::Load(m_rotSRe.Data() + o), Ops::Load(m_rotSIm.Data() + o),
          m_aRe.Data() + o, m_aIm.Data() + o, phiR, phiI);
    // Backward prediction of the previous block's backward error.
    T bR = Ops::Load(m_ebRe.Data() + o), bI = Ops::Load(m_ebIm.Data() + o);
    apply(cf, sfr, sfi, m_bRe.Data() + o, m_bIm.Data() + o, bR, bI);
    // Joint process: the echo path coefficient of this stage.
    apply(cb, sbr, sbi, m_cRe.Data() + o, m_cIm.Data() + o, epsR, epsI);
    gamma = Ops::Mul(gamma, cb);
    Ops::Store(m_rotC.Data() + o, cb);
    Ops::Store(m_rotSRe.Data() + o, sbr);
    Ops::Store(m_rotSIm.Data() + o, sbi);
    Ops::Store(m_ebRe.Data() + o, betaR);
    Ops::Store(m_ebIm.Data() + o, betaI);
    betaR = bR;
    betaI = bI;
  }
  // gamma is a product of cosines, each in (0, 1]: it is 0 only after an underflow, then 1 is used.
  Ops::Store(m_epsRe.Data() + first, epsR);
  Ops::Store(m_epsIm.Data() + first, epsI);
  Ops::Store(m_gamma.Data() + first, Ops::SelectPositive(gamma, gamma, one));
}

int CQrdLattice::Process(const float* farRe, const float* farIm, const float* nearRe, const float* nearIm,
                         float* outRe, float* outIm, int bands) {
  if (bands != m_b) return 0;
  int first = 0;
  const bool vector = m_vector && aecvec::UseSse() && m_b % 4 == 0 && aecvec::Aligned(farRe) &&
                      aecvec::Aligned(farIm) && aecvec::Aligned(nearRe) && aecvec::Aligned(nearIm) &&
                      aecvec::Aligned(outRe) && aecvec::Aligned(outIm);
  if (vector) {
    for (; first < m_b; first += 4) ProcessBands<SseOps>(first, farRe, farIm, nearRe, nearIm);
  }
  for (; first < m_b; ++first) ProcessBands<ScalarOps>(first, farRe, farIm, nearRe, nearIm);
  aecvec::DivBy(m_epsRe.Data(), m_epsIm.Data(), m_gamma.Data(), outRe, outIm, m_b);

  Monitor();
  if (m_lambda == kLambdaMax && m_flatness > 0.17f) {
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
