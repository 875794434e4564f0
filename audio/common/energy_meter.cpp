/*
 * Sums absolute sample values and, on the first Update at least 100 ms after the last reading,
 * publishes their mean as a level before adding the new block.
 */
#include "energy_meter.h"

#include <cstdlib>

EnergyMeter::EnergyMeter(IClock* clock) : m_clock(clock ? clock : &CSystemClock::Instance()) {}

void EnergyMeter::Start() { m_lastTime = m_clock->NowMs(); }

void EnergyMeter::Update(const uint8_t* pcm, uint32_t bytes) {
  const DWORD now = m_clock->NowMs();
  // Unsigned subtraction keeps the elapsed time right across a wrap of the millisecond count.
  if (now - m_lastTime >= 100) {
    int level = 0;
    if (m_count > 0) {
      // A mean of 12288 gives 1228800 / 24575 = 50.
      const uint64_t v = (m_sum / m_count) * 100 / 24575;  // truncates like the integer formula
      level = v > 100 ? 100 : static_cast<int>(v);
    }
    m_level = level;
    m_sum = 0;
    m_count = 0;
    m_lastTime = now;
  }
  // Tested only here, so a null block still closes a due interval; an interval without samples
  // publishes 0.
  if (!pcm) return;
  const uint32_t samples = bytes / 2;
  m_count += samples;
  for (uint32_t i = 0; i < samples; ++i) {
    const int16_t s = static_cast<int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
    m_sum += static_cast<uint64_t>(std::abs(static_cast<int>(s)));
  }
}

void SwitchEnergyMeter(std::unique_ptr<EnergyMeter>& meter, bool on, IClock* clock) {
  if (on && !meter) {
    meter = std::make_unique<EnergyMeter>(clock);
    meter->Start();
  } else if (!on) {
    meter.reset();
  }
}

int ReadEnergyMeter(std::unique_ptr<EnergyMeter>& meter, IClock* clock) {
  if (!meter) {
    SwitchEnergyMeter(meter, true, clock);
    return 0;
  }
  return meter->GetLevel();
}
