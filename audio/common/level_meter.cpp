/*
 * Reduces each frame to its largest magnitude in dB and moves the remembered floor, then the peak,
 * which the new floor limits.
 */
#include "level_meter.h"

#include <cmath>
#include <cstdlib>

void CLevelMeter::Measure(const short* samples, int count, double* frameLevel, double* peak, double* floor) {
  // Starting at 1 keeps the logarithm finite: silence reads about -90.3 dB.
  double a = 1.0;
  for (int i = 0; i < count; ++i) {
    const double v = std::abs(static_cast<int>(samples[i]));
    if (v > a) a = v;
  }
  if (a > 32768.0) a = 32768.0;
  const double level = 20.0 * std::log10(a / 32768.0);

  --m_countdown;
  if (level <= m_floor || m_countdown < 0) {
    m_floor = level;
    m_countdown = 8 * m_hold;
  }
  if (level >= m_peak) {
    m_peak = level;
  } else {
    // A step that would undershoot is skipped, not shortened: peak -10 with level -10.5 stays at
    // -10.
    const double fallen = m_peak - 1.0;
    if (fallen >= m_floor && fallen >= level) m_peak = fallen;
  }
  if (frameLevel) *frameLevel = level;
  if (peak) *peak = m_peak;
  if (floor) *floor = m_floor - 0.5;
}
