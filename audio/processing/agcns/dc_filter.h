// Second-order DC-blocking section in direct form II (gain about 0.01 at 0 Hz, 0.99 from 100 Hz up
// at 16 kHz). State: two doubles, zero at start.
#pragma once

class DcFilter {
 public:
  double Filter(double x);
  // In place over 16-bit samples: each output limited to -32768..32767, then truncated toward zero.
  void FilterBlock(short* samples, int count);
  void Reset() { m_w1 = m_w2 = 0.0; }

 private:
  double m_w1 = 0.0;
  double m_w2 = 0.0;
};
