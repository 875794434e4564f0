// The 0..100 level meter of the audio processing library: the mean absolute amplitude of at
// least 100 ms of 16-bit mono PCM, scaled so that 24575 (three quarters of full scale) reads 100.
#pragma once
#include <cstdint>
#include <memory>

#include "win32_time.h"

class EnergyMeter {
 public:
  explicit EnergyMeter(IClock* clock = nullptr);
  virtual ~EnergyMeter() = default;

  void Start();
  void Update(const uint8_t* pcm, uint32_t bytes);
  int GetLevel() const { return m_level; }

 private:
  IClock* m_clock;
  uint64_t m_sum = 0;  // 64 bits: long blocks of loud audio cannot wrap it
  uint64_t m_count = 0;
  int m_level = 0;
  DWORD m_lastTime = 0;
};

// Switches an owner's optional meter: on creates and starts one (when there is none), off deletes
// it. The owner calls it under the lock that guards feeding the meter.
void SwitchEnergyMeter(std::unique_ptr<EnergyMeter>& meter, bool on, IClock* clock);
// The level of an owner's optional meter; without one, the meter is switched on and 0 returned.
int ReadEnergyMeter(std::unique_ptr<EnergyMeter>& meter, IClock* clock);
