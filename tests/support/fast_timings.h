// Shrunk waits of the framed stream for loopback tests, and how much longer waits should be under
// the sanitizers, which slow every thread of a test, the fake server's included: a reply that
// comes in 5 ms in a plain build may take 100 ms under ThreadSanitizer on a busy machine.
#pragma once

#include "stream_socket.h"

namespace testkit {

#if defined(__SANITIZE_THREAD__)
inline constexpr unsigned kSanitizerSlowdown = 10;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr unsigned kSanitizerSlowdown = 3;
#else
inline constexpr unsigned kSanitizerSlowdown = 1;
#endif

// One protocol "second" lasts 10 ms (scaled under the sanitizers).
inline TcpStreamTimings FastStreamTimings() {
  TcpStreamTimings t;
  t.msPerSecond = 10 * kSanitizerSlowdown;
  t.sendRetrySleepMs = 5;
  t.sendOverallMs = 2000;
  t.connectMs = 2000;
  return t;
}

}  // namespace testkit
