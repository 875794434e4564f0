// Frame level with a decaying peak and a slowly tracking floor, all in dB of full scale.
#pragma once

class CLevelMeter {
 public:
  explicit CLevelMeter(int holdLength = 5) : m_hold(holdLength) {}
  virtual ~CLevelMeter() = default;

  // Frame level = 20 log10(max |s| / 32768) (max |s| kept within 1..32768); the peak falls by
  // 1 dB per frame down to the floor or the frame level; the floor follows lower levels at once
  // and rises to the frame level after 8 x hold frames. Floor is reported 0.5 dB lower.
  void Measure(const short* samples, int count, double* frameLevel, double* peak, double* floor);

 private:
  double m_peak = -96.0;
  double m_floor = 0.0;
  int m_countdown = 0;
  int m_hold;
};
