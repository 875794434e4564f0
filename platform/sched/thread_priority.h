// Priorities for the threads that carry sound (the capture and playback device threads, the
// network thread that fills the jitter buffers). On a busy machine a thread of the normal class
// waits behind every other runnable one, and a period of sound that waits too long is heard as a
// click or a gap; these threads ask for the real-time class instead, and for a raised nice value
// where that is refused.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "rtkit_client.h"

enum class PriorityClass { Realtime, Raised, Normal };

struct PriorityOutcome {
  PriorityClass cls = PriorityClass::Normal;
  int value = 0;               // the real-time priority, or the nice value
  bool throughBroker = false;  // granted by rtkit
  std::string text;            // one line for the log: what the thread got, and why not more
};

// What the choice needs from the system, for the calling thread; tests replace it.
class ISchedulingSystem {
 public:
  virtual ~ISchedulingSystem() = default;
  virtual uint64_t ThreadId() = 0;
  // 0 or the errno of the refusal. Real-time is SCHED_FIFO, not passed on to child processes.
  virtual int SetRealtime(int priority) = 0;
  virtual int SetNice(int nice) = 0;
  // RLIMIT_RTPRIO's soft limit (a privileged process may go beyond it).
  virtual long RealtimeLimit() = 0;
  // Lowers the process's limit on real-time CPU time without a blocking call (RLIMIT_RTTIME) to
  // at most `us` microseconds, as rtkit requires before it grants real-time.
  virtual bool LimitRealtimeTime(long long us) = 0;
  // rtkit on the system bus, or null with the reason.
  virtual std::unique_ptr<IPriorityBroker> Broker(std::string* why) = 0;
};

// The kernel, and rtkit on the system bus.
ISchedulingSystem& SystemScheduling();

struct SoundPriority {
  int realtime = 10;  // below the sound servers (which ask for 20 and more), above everything else
  int nice = -10;
};

// Raises the calling thread: real-time directly (at most RLIMIT_RTPRIO unless privileged), else
// real-time through rtkit (at most its MaxRealtimePriority), else the raised nice value directly,
// else through rtkit (not below its MinNiceLevel); else it keeps its priority. The outcome says
// which, and what was refused on the way.
PriorityOutcome RaiseSoundThread(const SoundPriority& wish, ISchedulingSystem& system);
inline PriorityOutcome RaiseSoundThread() { return RaiseSoundThread(SoundPriority{}, SystemScheduling()); }
