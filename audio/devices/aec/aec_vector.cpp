/*
 * Runs each array operation either as a plain loop or four floats at a time with SSE, chosen anew
 * on each call. A dispatcher asks UseSse, then checks the length and the 16-byte alignment of its
 * operands; if one check fails, the scalar loop takes the whole array. Processor support is
 * detected once and kept, while the force flags can change between calls.
 */
#include "aec_vector.h"

#include <atomic>

#include <cpuid.h>
#include <xmmintrin.h>

namespace aecvec {

namespace {
bool DetectSse() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  return (d >> 25) & 1u;
}
std::atomic<bool> g_forceScalar{false};
std::atomic<bool> g_forceNoAvx{false};
}  // namespace

bool HasAvx() {
  static const bool has = __builtin_cpu_supports("avx");
  return has;
}

void ForceNoAvx(bool noAvx) { g_forceNoAvx.store(noAvx); }

// Built on UseSse, so ForceScalar turns AVX off as well.
bool UseAvx() { return UseSse() && HasAvx() && !g_forceNoAvx.load(std::memory_order_relaxed); }

bool HasSse() {
  static const bool has = DetectSse();
  return has;
}

void ForceScalar(bool scalar) { g_forceScalar.store(scalar); }

// Relaxed order is enough because the flag publishes no other data.
bool UseSse() { return HasSse() && !g_forceScalar.load(std::memory_order_relaxed); }

void MulScalar(const float* a, const float* b, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = a[i] * b[i];
}

// Needs aligned pointers and n a multiple of 4: with n = 6 the loop would run at i = 0 and 4 and
// touch elements 0 to 7.
void MulSse(const float* a, const float* b, float* out, int n) {
  for (int i = 0; i < n; i += 4) _mm_store_ps(out + i, _mm_mul_ps(_mm_load_ps(a + i), _mm_load_ps(b + i)));
}

void Mul(const float* a, const float* b, float* out, int n) {
  if (UseSse() && n % 4 == 0 && Aligned(a) && Aligned(b) && Aligned(out))
    MulSse(a, b, out, n);
  else
    MulScalar(a, b, out, n);
}

void DivByScalar(const float* a, const float* b, const float* d, float* outA, float* outB, int n) {
  for (int i = 0; i < n; ++i) {
    outA[i] = a[i] / d[i];
    outB[i] = b[i] / d[i];
  }
}

void DivBySse(const float* a, const float* b, const float* d, float* outA, float* outB, int n) {
  for (int i = 0; i < n; i += 4) {
    __m128 den = _mm_load_ps(d + i);
    _mm_store_ps(outA + i, _mm_div_ps(_mm_load_ps(a + i), den));
    _mm_store_ps(outB + i, _mm_div_ps(_mm_load_ps(b + i), den));
  }
}

// outA must not overlap d, since the scalar form reads d[i] again for outB after writing outA[i].
void DivBy(const float* a, const float* b, const float* d, float* outA, float* outB, int n) {
  if (UseSse() && n % 4 == 0 && Aligned(a) && Aligned(b) && Aligned(d) && Aligned(outA) && Aligned(outB))
    DivBySse(a, b, d, outA, outB, n);
  else
    DivByScalar(a, b, d, outA, outB, n);
}

void AltBlockSumScalar(const float* w, int k, int terms, float* out) {
  for (int r = 0; r < k; ++r) {
    float sum = 0.0f;
    // With k = 4, terms = 3 and r = 1 this gives w[1] - w[5] + w[9].
    for (int p = 0; p < terms; ++p) sum += (p & 1) ? -w[r + p * k] : w[r + p * k];
    out[r] = sum;
  }
}

void AltBlockSumSse(const float* w, int k, int terms, float* out) {
  for (int r = 0; r < k; r += 4) {
    __m128 sum = _mm_setzero_ps();
    for (int p = 0; p < terms; ++p) {
      __m128 v = _mm_load_ps(w + r + p * k);
      sum = (p & 1) ? _mm_sub_ps(sum, v) : _mm_add_ps(sum, v);
    }
    _mm_store_ps(out + r, sum);
  }
}

void AltBlockSum(const float* w, int k, int terms, float* out) {
  // With k a multiple of 4, an aligned w keeps each block's start aligned too.
  if (UseSse() && k % 4 == 0 && Aligned(w) && Aligned(out))
    AltBlockSumSse(w, k, terms, out);
  else
    AltBlockSumScalar(w, k, terms, out);
}

}  // namespace aecvec
