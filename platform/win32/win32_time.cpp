#include "win32_time.h"

#include <ctime>
#include <new>
#include <thread>

DWORD timeGetTime() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<DWORD>(ms);
}

DWORD GetTickCount() { return timeGetTime(); }

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

CSystemClock& CSystemClock::Instance() {
  // Never destroyed and never on the heap: worker threads that a library's own statics stop
  // while the process ends (capture encoders, receivers) still read the time after the other
  // statics are gone, and unloading a library that holds a copy leaves nothing allocated.
  alignas(CSystemClock) static unsigned char storage[sizeof(CSystemClock)];
  static CSystemClock* const clock = new (storage) CSystemClock();
  return *clock;
}
