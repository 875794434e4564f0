// The subband echo canceller: analysis of far and near signals into K complex bands, the lattice on
// the lower K/2 bands, a per-band residual-echo gain and synthesis back into the time signal.
#pragma once
#include <memory>
#include <vector>

#include "aligned_array.h"
#include "filter_bank.h"
#include "qrd_lattice.h"

class CSubbandAec {
 public:
  CSubbandAec(double oversampling, int n, int tailSamples);
  virtual ~CSubbandAec() = default;

  bool IsValid() const { return m_valid; }
  bool SetPrototype(const float* h, int length);
  void Process(const float* farBlock, const float* nearBlock, float* out, int count, bool postFilter);
  // Back to the start values: lattice, post-filter state, bank delay lines and accumulator.
  void Reset();
  // Adapts afresh (lattice and post-filter state) to a far signal that moved; the banks keep the
  // signal they hold, so the cleaned near signal runs on without the banks' delay of silence.
  void Restart();

  int Bands() const { return m_k; }
  int BlockSamples() const { return m_n; }
  int Stages() const { return m_m; }
  // Samples the banks delay the near signal from analysis to synthesis (a linear-phase prototype).
  int DelaySamples() const { return m_farBank.Length() - 1; }
  CQrdLattice* Lattice() { return m_lattice.get(); }
  const std::vector<float>& Prototype() const { return m_prototype; }

  // The prototype low-pass for K bands, 8K taps, from the Daubechies scaling filter of 8 vanishing moments.
  static std::vector<float> DesignPrototype(int k);

 private:
  void PostFilter();

  int m_k = 0, m_n = 0, m_tail = 0, m_m = 0;
  bool m_valid = false;
  std::vector<float> m_prototype;
  CAnalysisFilterBank m_farBank, m_nearBank;
  CSynthesisFilterBank m_synthesis;
  std::unique_ptr<CQrdLattice> m_lattice;
  CAlignedArray<float> m_farRe, m_farIm, m_nearRe, m_nearIm, m_outRe, m_outIm;
  // Residual-echo gain state per band.
  CAlignedArray<float> m_sRe, m_sIm, m_q, m_gRe, m_gIm;
};
