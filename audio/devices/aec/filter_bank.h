// DFT filter banks of the subband echo canceller: K complex bands, N new samples per block,
// a prototype of L taps (a multiple of K). Band values are held as separate real and imaginary arrays.
#pragma once
#include "aligned_array.h"

// A K-point DFT with positive exponent, out[k] = sum_n in[n] e^{+j 2 pi k n / K}, as a table product.
class CDftTable {
 public:
  bool Init(int k);
  // Computes the first `outCount` bins.
  void Transform(const float* inRe, const float* inIm, float* outRe, float* outIm, int outCount) const;
  int Size() const { return m_k; }

 private:
  int m_k = 0;
  CAlignedArray<float> m_cos;  // [n][k]
  CAlignedArray<float> m_sin;
};

class CAnalysisFilterBank {
 public:
  // Needs h, K >= N and K even; the prototype is zero-padded to a multiple of K.
  bool Init(int k, int n, const float* h, int length);
  // N new samples in, oldest first; K band values out.
  void Process(const float* samples, float* bandRe, float* bandIm);
  void Reset();
  int Length() const { return m_l; }

 private:
  int m_k = 0, m_n = 0, m_l = 0;
  CAlignedArray<float> m_h;      // prototype
  CAlignedArray<float> m_delay;  // newest first
  CAlignedArray<float> m_work;   // L products, then K folded values
  CAlignedArray<float> m_fold;
  CAlignedArray<float> m_twRe, m_twIm;  // e^{j pi r / K}
  CAlignedArray<float> m_inRe, m_inIm;
  CDftTable m_dft;
};

class CSynthesisFilterBank {
 public:
  bool Init(int k, int n, const float* f, int length);
  // K band values in; N samples out.
  void Process(const float* bandRe, const float* bandIm, float* samples);
  void Reset();

 private:
  int m_k = 0, m_n = 0, m_l = 0;
  CAlignedArray<float> m_gRe, m_gIm;  // N f[n] e^{j pi n / K}
  CAlignedArray<float> m_acc;         // real parts of the accumulator
  CAlignedArray<float> m_zRe, m_zIm;
  CDftTable m_dft;
};
