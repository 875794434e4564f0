/*
 * Raises the calling thread's priority by trying four ways in falling order of strength and
 * stopping at the first that works. RaiseSoundThread holds the policy and reaches the system only
 * through ISchedulingSystem, whose kernel version here wraps the system calls and opens the rtkit
 * client. Each refusal is added to one string, which ends up in the outcome's text unless
 * real-time was granted.
 */
#include "thread_priority.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

class CKernelScheduling final : public ISchedulingSystem {
 public:
  // The kernel's thread id, not the pthread handle: rtkit and setpriority both identify a thread
  // by this number.
  uint64_t ThreadId() override { return uint64_t(syscall(SYS_gettid)); }
  int SetRealtime(int priority) override {
    sched_param p{};
    p.sched_priority = priority;
    // Pid 0 is the calling thread; a process it starts begins in the normal class.
    return sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &p) == 0 ? 0 : errno;
  }
  int SetNice(int nice) override {
    // On Linux a nice value belongs to a single thread, so passing the thread id leaves the rest
    // of the process alone.
    return setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), nice) == 0 ? 0 : errno;
  }
  long RealtimeLimit() override {
    rlimit l{};
    if (getrlimit(RLIMIT_RTPRIO, &l) != 0) return 0;
    // 99 is the highest SCHED_FIFO priority on Linux, so it stands in for "no limit".
    return l.rlim_cur == RLIM_INFINITY ? 99 : long(l.rlim_cur);
  }
  bool LimitRealtimeTime(long long us) override {
    rlimit l{};
    if (getrlimit(RLIMIT_RTTIME, &l) != 0) return false;
    const rlim_t want = rlim_t(us);
    // A limit that is already tight enough stays as it is. Lowering the hard limit below cannot be
    // undone by an unprivileged process, and it holds for the whole process.
    if (l.rlim_max != RLIM_INFINITY && l.rlim_max <= want && l.rlim_cur <= want) return true;
    l.rlim_cur = l.rlim_max = want;
    return setrlimit(RLIMIT_RTTIME, &l) == 0;
  }
  std::unique_ptr<IPriorityBroker> Broker(std::string* why) override { return CRtkitClient::Connect("", why); }
};

std::string ErrnoText(int e) { return std::strerror(e); }

}  // namespace

ISchedulingSystem& SystemScheduling() {
  static CKernelScheduling kernel;
  return kernel;
}

PriorityOutcome RaiseSoundThread(const SoundPriority& wish, ISchedulingSystem& system) {
  PriorityOutcome out;
  std::string refused;
  // Real-time directly: within RLIMIT_RTPRIO, or beyond it with the privilege to.
  const long limit = system.RealtimeLimit();
  // With a wish of 10, a limit of 5 gives 5 and a limit of 20 gives 10. A limit of 0 still asks
  // for the full 10, since a privileged process may get it.
  const int direct = limit > 0 ? int(std::min<long>(wish.realtime, limit)) : wish.realtime;
  const int e = system.SetRealtime(direct);
  if (e == 0) {
    out.cls = PriorityClass::Realtime;
    out.value = direct;
    out.text = "real-time (SCHED_FIFO priority " + std::to_string(direct) + ")";
    return out;
  }
  refused = "real-time refused (" + ErrnoText(e) + ", RLIMIT_RTPRIO " + std::to_string(limit) + ")";

  std::string why;
  std::unique_ptr<IPriorityBroker> broker = system.Broker(&why);
  if (broker) {
    const int most = broker->MaxRealtimePriority();
    if (most > 0) {
      const int priority = std::min(wish.realtime, most);
      const long long budget = broker->RealtimeTimeLimitUs();
      // The limit has to be in place before the request, as rtkit checks it first. An unknown
      // budget (<= 0) skips this step and lets the service decide.
      if (budget > 0 && !system.LimitRealtimeTime(budget)) {
        why = "RLIMIT_RTTIME could not be lowered to " + std::to_string(budget) + " us";
      } else if (broker->MakeThreadRealtime(system.ThreadId(), uint32_t(priority), &why)) {
        out.cls = PriorityClass::Realtime;
        out.value = priority;
        out.throughBroker = true;
        out.text = "real-time through rtkit (priority " + std::to_string(priority) + ")";
        return out;
      }
    } else {
      why = "it grants no real-time priority";
    }
  }
  // By now why holds the reason of whichever step failed: connecting, the missing grant, the time
  // limit or the request itself.
  refused += ", rtkit: " + why;

  const int n = system.SetNice(wish.nice);
  if (n == 0) {
    out.cls = PriorityClass::Raised;
    out.value = wish.nice;
    out.text = "raised priority (nice " + std::to_string(wish.nice) + "); " + refused;
    return out;
  }
  refused += ", nice " + std::to_string(wish.nice) + " refused (" + ErrnoText(n) + ")";
  if (broker) {
    // The larger nice value is the weaker one: a wish of -10 stays -10 against a minimum of -15,
    // but becomes -5 against -5. A minimum of 0 gives 0, which raises nothing, so no request is
    // made.
    const int nice = std::max(wish.nice, broker->MinNiceLevel());
    std::string whyNot;
    if (nice < 0 && broker->MakeThreadHighPriority(system.ThreadId(), nice, &whyNot)) {
      out.cls = PriorityClass::Raised;
      out.value = nice;
      out.throughBroker = true;
      out.text = "raised priority through rtkit (nice " + std::to_string(nice) + "); " + refused;
      return out;
    }
    refused += ", rtkit nice: " + (nice < 0 ? whyNot : std::string("none granted"));
  }
  out.text = "normal priority: " + refused;
  return out;
}
