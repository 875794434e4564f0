// Vector helpers of the filter banks and the lattice. Each has a scalar form and an SSE form that
// computes the same formulas; the dispatching form takes SSE when the processor reports it, every
// operand is 16-byte aligned and the length is a multiple of 4.
#pragma once

namespace aecvec {

// True when CPUID leaf 1 reports SSE (EDX bit 25).
bool HasSse();
// True when the processor and the system support AVX (the lattice and DFT have eight-lane forms).
bool HasAvx();
// Tests switch the vector unit off to run the scalar forms through the dispatchers, or AVX off to
// run the four-lane forms.
void ForceScalar(bool scalar);
void ForceNoAvx(bool noAvx);
bool UseSse();
bool UseAvx();

// out[i] = a[i] * b[i]
void Mul(const float* a, const float* b, float* out, int n);
void MulScalar(const float* a, const float* b, float* out, int n);
void MulSse(const float* a, const float* b, float* out, int n);

// outA[i] = a[i] / d[i], outB[i] = b[i] / d[i]
void DivBy(const float* a, const float* b, const float* d, float* outA, float* outB, int n);
void DivByScalar(const float* a, const float* b, const float* d, float* outA, float* outB, int n);
void DivBySse(const float* a, const float* b, const float* d, float* outA, float* outB, int n);

// out[r] = w[r] - w[r + k] + w[r + 2k] - ... over `terms` blocks of k values, r = 0..k-1.
void AltBlockSum(const float* w, int k, int terms, float* out);
void AltBlockSumScalar(const float* w, int k, int terms, float* out);
void AltBlockSumSse(const float* w, int k, int terms, float* out);

inline bool Aligned(const void* p) { return (reinterpret_cast<unsigned long long>(p) & 15u) == 0; }

}  // namespace aecvec
