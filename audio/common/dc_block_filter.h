// Second-order direct-form-II high-pass that removes DC and rumble: -3 dB near 52 Hz at
// 16000 Hz, -0.1 dB in the pass band.
#pragma once

class CDcBlockFilter {
 public:
  CDcBlockFilter() = default;
  virtual ~CDcBlockFilter() = default;

  double Filter(double x);
  // In place; each result rounded to nearest (ties to even) and saturated to 16 bits.
  void FilterBlock(short* samples, int count);

 private:
  double m_w0 = 0.0, m_w1 = 0.0, m_w2 = 0.0;
};
