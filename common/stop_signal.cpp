/*
 * Collects SIGINT and SIGTERM synchronously: the constructor blocks both, so they stay pending
 * instead of ending the process, and Wait takes one from the pending set and latches it.
 */
#include "stop_signal.h"

#include <signal.h>

#include <cerrno>
#include <ctime>

namespace {
sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}
}  // namespace

CStopSignal::CStopSignal() {
  const sigset_t set = StopSet();
  pthread_sigmask(SIG_BLOCK, &set, &m_oldMask);
}

CStopSignal::~CStopSignal() {
  pthread_sigmask(SIG_SETMASK, &m_oldMask, nullptr);
}

bool CStopSignal::Wait(int timeoutMs) {
  // Once latched, later calls return at once without taking another signal.
  if (m_stopped) return true;
  const sigset_t set = StopSet();
  int sig;
  if (timeoutMs < 0) {
    do sig = sigwaitinfo(&set, nullptr);
    while (sig < 0 && errno == EINTR);
  } else {
    // 1500 ms becomes 1 s and 500000000 ns.
    timespec ts{timeoutMs / 1000, long(timeoutMs % 1000) * 1000000L};
    sig = sigtimedwait(&set, nullptr, &ts);  // EINTR and EAGAIN both end the wait early: the caller loops
  }
  if (sig == SIGINT || sig == SIGTERM) {
    m_stopped = true;
    m_signal = sig;
  }
  return m_stopped;
}
