// Keeps the machine awake for the length of a meeting: a logind "sleep" inhibitor (system bus;
// the lock holds while its file descriptor is open) and the desktop's ScreenSaver Inhibit
// (session bus; released with UnInhibit). Where a bus or its service is missing, one log line
// says so and the meeting goes on.
#pragma once
#include <cstdint>

#include "log_writer.h"

class CSessionInhibitor {
 public:
  CSessionInhibitor() = default;
  CSessionInhibitor(const CSessionInhibitor&) = delete;
  CSessionInhibitor& operator=(const CSessionInhibitor&) = delete;
  ~CSessionInhibitor() { Release(); }

  void Acquire(const char* why, CLogWriter* log);
  void Release();

  bool HoldsSleepLock() const { return m_sleepFd >= 0; }
  bool HoldsScreenSaver() const { return m_screenSaverCookie != 0; }

 private:
  int m_sleepFd = -1;
  uint32_t m_screenSaverCookie = 0;
};
