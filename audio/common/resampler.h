// Rational-factor resampler for 16-bit PCM: a polyphase FIR whose taps are a Kaiser-windowed
// sinc. The filter history carries over between calls, so a stream may be converted in
// consecutive blocks without seams.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

class CResampler {
 public:
  // Builds the filter for ratio = output rate / input rate; quality is clamped to 0..2 (0 the
  // longest filter). A ratio that is not above 0 (or not finite) becomes 1. Check IsValid():
  // a filter whose memory cannot be had leaves an object that converts nothing.
  CResampler(double ratio, int quality);
  virtual ~CResampler();
  CResampler(const CResampler&) = delete;
  CResampler& operator=(const CResampler&) = delete;

  // Null when the filter cannot be built.
  static std::unique_ptr<CResampler> Create(double ratio, int quality);

  bool IsValid() const { return m_valid; }
  // Converts exactly one block: outputSamples x q must equal inputSamples x p, else nothing is
  // consumed and the result is 0. Returns the output count.
  int do_resample(const short* in, uint32_t inputSamples, short* out, int outputSamples);

  int GetP() const { return m_p; }
  int GetQ() const { return m_q; }
  int GetHalfLength() const { return m_h; }
  double GetRatio() const { return m_ratio; }
  // Tap k (-h..h) of phase i, for tests.
  float GetTap(int phase, int k) const;

  // The ratio as a fraction by continued fractions (numerator and denominator at most
  // 268435455); exposed for tests.
  static void RationalApprox(double ratio, int* p, int* q);

 private:
  double m_ratio = 1.0;
  int m_p = 1;
  int m_q = 1;
  int m_h = 0;
  int m_padded = 0;  // taps a phase holds: 2h + 1 rounded up to a multiple of eight (the rest 0)
  bool m_valid = false;
  // The last 2h input samples, oldest first, then room for a block of inputs as floats.
  std::vector<float> m_line;
  // m_taps[i][h - k]: tap k (-h..h) of phase i, in the order of the samples it weighs, oldest
  // first; zero-padded to m_padded.
  std::vector<std::vector<float>> m_taps;
};
