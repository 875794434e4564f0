// Millisecond clocks and sleeping, as the system's code uses them.
#pragma once
#include <atomic>

#include "win32_types.h"

// Milliseconds on CLOCK_MONOTONIC, wrapping at 2^32 like the multimedia clock.
DWORD timeGetTime();
DWORD GetTickCount();
void Sleep(DWORD milliseconds);

// A clock that components take so that tests can drive time by hand.
class IClock {
 public:
  virtual ~IClock() = default;
  virtual DWORD NowMs() = 0;
};

// The real monotonic clock; one shared instance.
class CSystemClock final : public IClock {
 public:
  DWORD NowMs() override { return timeGetTime(); }
  static CSystemClock& Instance();
};

// A clock that moves only when told to.
class CManualClock final : public IClock {
 public:
  explicit CManualClock(DWORD start = 0) : m_now(start) {}
  DWORD NowMs() override { return m_now.load(); }
  void Advance(DWORD ms) { m_now.fetch_add(ms); }
  void Set(DWORD ms) { m_now.store(ms); }

 private:
  std::atomic<DWORD> m_now;
};
