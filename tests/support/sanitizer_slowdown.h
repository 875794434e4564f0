// How much longer waits in tests should be under the sanitizers, which slow every thread of a
// test, the fake server's included: a reply that comes in 5 ms in a plain build may take 100 ms
// under ThreadSanitizer on a busy machine.
#pragma once

namespace testkit {

#if defined(__SANITIZE_THREAD__)
inline constexpr unsigned kSanitizerSlowdown = 10;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr unsigned kSanitizerSlowdown = 3;
#else
inline constexpr unsigned kSanitizerSlowdown = 1;
#endif

}  // namespace testkit
