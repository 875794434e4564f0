// Holds back repeated log lines: at most `perPeriod` lines of one kind per `periodMs` (on the
// caller's millisecond clock), counting what it held back so that the next line written can say so.
#pragma once
#include <cstdint>

class CLogRateLimit {
 public:
  CLogRateLimit(uint32_t periodMs, uint32_t perPeriod) : m_periodMs(periodMs), m_perPeriod(perPeriod) {}

  // True when a line may be written at nowMs; *heldBack then receives the number of lines held
  // back since the last one written.
  bool Allow(uint32_t nowMs, uint32_t* heldBack) {
    if (!m_started || nowMs - m_periodStart >= m_periodMs) {
      m_started = true;
      m_periodStart = nowMs;
      m_written = 0;
    }
    if (m_written >= m_perPeriod) {
      ++m_heldBack;
      return false;
    }
    ++m_written;
    if (heldBack) *heldBack = m_heldBack;
    m_heldBack = 0;
    return true;
  }

 private:
  uint32_t m_periodMs, m_perPeriod;
  bool m_started = false;
  uint32_t m_periodStart = 0, m_written = 0, m_heldBack = 0;
};
