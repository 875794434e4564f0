// The echo canceller's two hot loops eight lanes at a time: the lattice recursion and the filter
// banks' table DFT. This file alone is compiled with -mavx; it is only called after aecvec::UseAvx()
// said yes.
#include <immintrin.h>

#include "qrd_lattice_kernel.h"

namespace {

struct AvxOps {
  using T = __m256;
  static constexpr int kWidth = 8;
  static T Load(const float* p) { return _mm256_loadu_ps(p); }
  static void Store(float* p, T v) { _mm256_storeu_ps(p, v); }
  static T Set(float x) { return _mm256_set1_ps(x); }
  static T Add(T a, T b) { return _mm256_add_ps(a, b); }
  static T Sub(T a, T b) { return _mm256_sub_ps(a, b); }
  static T Mul(T a, T b) { return _mm256_mul_ps(a, b); }
  // The approximate reciprocal root refined by one Newton step, as the SSE form does.
  static void RootAndInverse(T q, T& r, T& inv) {
    const T y = _mm256_rsqrt_ps(q);
    inv = _mm256_mul_ps(
        y, _mm256_sub_ps(_mm256_set1_ps(1.5f), _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.5f), q), _mm256_mul_ps(y, y))));
    r = _mm256_and_ps(_mm256_cmp_ps(q, _mm256_setzero_ps(), _CMP_GT_OQ), _mm256_mul_ps(q, inv));
  }
  static T SelectPositive(T r, T ifPositive, T otherwise) {
    T mask = _mm256_cmp_ps(r, _mm256_setzero_ps(), _CMP_GT_OQ);
    // Bitwise float operations: the compiler lowers a blend through 128-bit integer lanes here.
    return _mm256_or_ps(_mm256_and_ps(mask, ifPositive), _mm256_andnot_ps(mask, otherwise));
  }
};

}  // namespace

int LatticeBandsAvx(const LatticeRows& s, const float* farRe, const float* farIm, const float* nearRe,
                    const float* nearIm) {
  const int groups = s.b / 8;
  int first = 0;
  for (int done = 0; done < groups; done += 8, first += 64) {
    const int n = groups - done < 8 ? groups - done : 8;
    LatticeBands<AvxOps>(s, first, n, farRe, farIm, nearRe, nearIm);
  }
  return groups * 8;
}

namespace {

// J lanes of eight bins; the sums run over the inputs in order, as the scalar form adds them.
template <int J>
void DftLanes(const float* c, const float* sn, int k, const float* inRe, const float* inIm, float* outRe,
              float* outIm) {
  __m256 re[J], im[J];
  for (int j = 0; j < J; ++j) re[j] = im[j] = _mm256_setzero_ps();
  for (int n = 0; n < k; ++n) {
    const __m256 xr = _mm256_set1_ps(inRe[n]), xi = _mm256_set1_ps(inIm[n]);
    const float* cr = c + long(n) * k;
    const float* sr = sn + long(n) * k;
    for (int j = 0; j < J; ++j) {
      const __m256 cv = _mm256_loadu_ps(cr + 8 * j), sv = _mm256_loadu_ps(sr + 8 * j);
      re[j] = _mm256_add_ps(re[j], _mm256_sub_ps(_mm256_mul_ps(xr, cv), _mm256_mul_ps(xi, sv)));
      im[j] = _mm256_add_ps(im[j], _mm256_add_ps(_mm256_mul_ps(xr, sv), _mm256_mul_ps(xi, cv)));
    }
  }
  for (int j = 0; j < J; ++j) {
    _mm256_storeu_ps(outRe + 8 * j, re[j]);
    _mm256_storeu_ps(outIm + 8 * j, im[j]);
  }
}

}  // namespace

bool DftTransformAvx(const float* cosTable, const float* sinTable, int k, const float* inRe, const float* inIm,
                     float* outRe, float* outIm, int outCount) {
  switch (outCount) {
    case 8: DftLanes<1>(cosTable, sinTable, k, inRe, inIm, outRe, outIm); return true;
    case 16: DftLanes<2>(cosTable, sinTable, k, inRe, inIm, outRe, outIm); return true;
    case 24: DftLanes<3>(cosTable, sinTable, k, inRe, inIm, outRe, outIm); return true;
    case 32: DftLanes<4>(cosTable, sinTable, k, inRe, inIm, outRe, outIm); return true;
    case 40: DftLanes<5>(cosTable, sinTable, k, inRe, inIm, outRe, outIm); return true;
    case 48: DftLanes<6>(cosTable, sinTable, k, inRe, inIm, outRe, outIm); return true;
    case 56: DftLanes<7>(cosTable, sinTable, k, inRe, inIm, outRe, outIm); return true;
    case 64: DftLanes<8>(cosTable, sinTable, k, inRe, inIm, outRe, outIm); return true;
    default: return false;
  }
}
