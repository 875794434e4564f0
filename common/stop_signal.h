// For programs that serve until they are told to stop: SIGINT or SIGTERM ends the wait; the end of
// standard input does not. Construct it at the start of main, before any thread starts, so that
// every thread keeps the two signals blocked and they wait here for Wait to collect them.
#pragma once
#include <signal.h>

class CStopSignal {
 public:
  CStopSignal();
  ~CStopSignal();
  CStopSignal(const CStopSignal&) = delete;
  CStopSignal& operator=(const CStopSignal&) = delete;

  // Waits up to timeoutMs (-1: until a signal); true once SIGINT or SIGTERM has arrived.
  bool Wait(int timeoutMs);
  bool Stopped() const { return m_stopped; }
  int Signal() const { return m_signal; }

 private:
  bool m_stopped = false;
  int m_signal = 0;
  sigset_t m_oldMask;  // the caller's signal mask, restored on destruction
};
