/*
 * Tests how a sound thread gets its priority, first against fakes, then on the real kernel, then
 * over a private message bus. The fakes write direct and brokered requests into one list, so a
 * test can compare the exact order of attempts with the outcome returned. The bus tests start a
 * dbus-daemon in a scratch folder, put a small service on it that answers from its own thread, and
 * let the real client talk to it. There the daemon must listen before the service starts, and the
 * service must own its name before the client asks.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rtkit_client.h"
#include "scratch_folder.h"
#include "thread_priority.h"

extern char** environ;

namespace {

// A broker that grants what it is set to and records what it was asked.
class CFakeBroker final : public IPriorityBroker {
 public:
  int maxRealtime = 20;
  int minNice = -15;
  long long budgetUs = 200000;
  bool grantRealtime = true, grantNice = true;
  // Not owned: it points at the list of the scheduling fake, which has to outlive the broker.
  std::vector<std::string>* calls;

  explicit CFakeBroker(std::vector<std::string>* log) : calls(log) {}
  int MaxRealtimePriority() override { return maxRealtime; }
  int MinNiceLevel() override { return minNice; }
  long long RealtimeTimeLimitUs() override { return budgetUs; }
  bool MakeThreadRealtime(uint64_t tid, uint32_t priority, std::string* error) override {
    // Logged before the decision, so refused requests appear in the list too.
    calls->push_back("rtkit realtime " + std::to_string(tid) + " " + std::to_string(priority));
    if (!grantRealtime) *error = "org.freedesktop.DBus.Error.AccessDenied";
    return grantRealtime;
  }
  bool MakeThreadHighPriority(uint64_t tid, int32_t nice, std::string* error) override {
    calls->push_back("rtkit nice " + std::to_string(tid) + " " + std::to_string(nice));
    if (!grantNice) *error = "org.freedesktop.DBus.Error.AccessDenied";
    return grantNice;
  }
};

// A system whose kernel grants or refuses each request, with an optional broker.
class CFakeScheduling final : public ISchedulingSystem {
 public:
  bool realtime = false, nice = false, hasBroker = true, rttimeLowered = true;
  long rtprioLimit = 0;
  std::vector<std::string> calls;
  // Holds the settings for the brokers handed out. Its log pointer is the calls list of this very
  // object, so a copied CFakeScheduling would have a broker that still writes to the original's
  // list.
  CFakeBroker brokerSettings{&calls};

  uint64_t ThreadId() override { return 4242; }
  int SetRealtime(int priority) override {
    calls.push_back("fifo " + std::to_string(priority));
    // The error number is the return value, with 0 for success; errno is not touched.
    return realtime ? 0 : EPERM;
  }
  int SetNice(int n) override {
    calls.push_back("nice " + std::to_string(n));
    return nice ? 0 : EACCES;
  }
  long RealtimeLimit() override { return rtprioLimit; }
  bool LimitRealtimeTime(long long us) override {
    calls.push_back("rttime " + std::to_string(us));
    return rttimeLowered;
  }
  std::unique_ptr<IPriorityBroker> Broker(std::string* why) override {
    if (!hasBroker) {
      *why = "no D-Bus system bus (No such file or directory)";
      return nullptr;
    }
    // The caller owns a copy, so settings changed after this point don't reach it. The copied log
    // pointer still leads to the same list.
    return std::make_unique<CFakeBroker>(brokerSettings);
  }
};

// One row of the table: what the system and broker grant, then the expected outcome, the exact
// requests, and a piece of the text.
struct ChoiceCase {
  const char* name;
  bool realtime, nice, hasBroker, brokerRealtime, brokerNice, rttimeLowered;
  long rtprioLimit;
  int brokerMax;
  PriorityClass cls;
  int value;
  bool throughBroker;
  std::vector<std::string> calls;  // in order
  const char* textHas;
};

}  // namespace

// The order is: real-time directly, real-time through rtkit, nice directly, nice through rtkit;
// each within the limit the system sets; the line names what was refused on the way.
TEST(SoundThreadPriority, ChoosesTheBestClassTheSystemGrants) {
  // The default wish is real-time 10, else nice -10. In "rtkit below the wish" the direct request
  // for 10 fails, the time limit is lowered to the broker's 200000, and the broker is asked for
  // min(10, 3) = 3. The time limit has to be lowered first: in "RTTIME stays" that fails and no
  // real-time request reaches the broker. In "nothing" the broker's maximum is 0, so both steps
  // are skipped and nice is tried next.
  const ChoiceCase cases[] = {
      {"privileged", true, true, true, true, true, true, 0, 20, PriorityClass::Realtime, 10, false, {"fifo 10"},
       "SCHED_FIFO priority 10"},
      {"RLIMIT_RTPRIO 5", true, true, true, true, true, true, 5, 20, PriorityClass::Realtime, 5, false, {"fifo 5"},
       "priority 5"},
      {"rtkit", false, true, true, true, true, true, 0, 20, PriorityClass::Realtime, 10, true,
       {"fifo 10", "rttime 200000", "rtkit realtime 4242 10"}, "through rtkit"},
      {"rtkit below the wish", false, true, true, true, true, true, 0, 3, PriorityClass::Realtime, 3, true,
       {"fifo 10", "rttime 200000", "rtkit realtime 4242 3"}, "through rtkit (priority 3)"},
      {"no bus", false, true, false, true, true, true, 0, 20, PriorityClass::Raised, -10, false, {"fifo 10", "nice -10"},
       "rtkit: no D-Bus system bus"},
      {"RTTIME stays", false, true, true, true, true, false, 0, 20, PriorityClass::Raised, -10, false,
       {"fifo 10", "rttime 200000", "nice -10"}, "RLIMIT_RTTIME"},
      {"rtkit refuses real-time", false, true, true, false, true, true, 0, 20, PriorityClass::Raised, -10, false,
       {"fifo 10", "rttime 200000", "rtkit realtime 4242 10", "nice -10"}, "AccessDenied"},
      {"rtkit nice", false, false, true, false, true, true, 0, 20, PriorityClass::Raised, -10, true,
       {"fifo 10", "rttime 200000", "rtkit realtime 4242 10", "nice -10", "rtkit nice 4242 -10"}, "nice -10 refused"},
      {"nothing", false, false, true, false, false, true, 0, 0, PriorityClass::Normal, 0, false,
       {"fifo 10", "nice -10", "rtkit nice 4242 -10"}, "normal priority: real-time refused"},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fake for each row, so the list of calls starts empty.
    CFakeScheduling system;
    system.realtime = c.realtime;
    system.nice = c.nice;
    system.hasBroker = c.hasBroker;
    system.rttimeLowered = c.rttimeLowered;
    system.rtprioLimit = c.rtprioLimit;
    system.brokerSettings.grantRealtime = c.brokerRealtime;
    system.brokerSettings.grantNice = c.brokerNice;
    system.brokerSettings.maxRealtime = c.brokerMax;
    const PriorityOutcome out = RaiseSoundThread(SoundPriority{}, system);
    EXPECT_EQ(out.cls, c.cls);
    EXPECT_EQ(out.value, c.value);
    EXPECT_EQ(out.throughBroker, c.throughBroker);
    // Compares the whole list, so a superfluous or reordered request fails the row as well.
    EXPECT_EQ(system.calls, c.calls);
    EXPECT_NE(out.text.find(c.textHas), std::string::npos) << out.text;
  }
}

// rtkit's nice floor holds: asking -10 from a broker that grants -5 at most asks for -5.
TEST(SoundThreadPriority, BrokerNiceNotBelowItsFloor) {
  CFakeScheduling system;
  // Direct real-time and nice are refused by the fake's defaults; with this refusal too, only the
  // broker's nice request is left, limited to max(-10, -5) = -5.
  system.brokerSettings.grantRealtime = false;
  system.brokerSettings.minNice = -5;
  const PriorityOutcome out = RaiseSoundThread(SoundPriority{}, system);
  EXPECT_EQ(out.cls, PriorityClass::Raised);
  EXPECT_EQ(out.value, -5);
  EXPECT_EQ(system.calls.back(), "rtkit nice 4242 -5");
}

// On this machine, whatever it grants: the outcome describes the thread as the kernel has it, and a
// process started from a real-time thread begins in the normal class.
TEST(SoundThreadPriority, OutcomeMatchesTheKernelsView) {
  PriorityOutcome out;
  // The start values can't be mistaken for kernel answers: nice ends at 19, and a policy or
  // real-time priority is not negative.
  int policy = -1, priority = -1, nice = 99, childPolicy = -1;
  // Linux keeps these settings per thread, so a thread of its own keeps the change away from the
  // tests that follow. The results are read only after the join.
  std::thread t([&] {
    // Given a thread id, Linux reports the nice value of that one thread, which may differ from
    // the rest of the process.
    const int niceBefore = getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
    out = RaiseSoundThread();
    policy = sched_getscheduler(0);
    sched_param p{};
    sched_getparam(0, &p);
    priority = p.sched_priority;
    nice = getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
    if (out.cls == PriorityClass::Normal) {
      EXPECT_EQ(nice, niceBefore);
    }
    // The child reports its own class in its exit status.
    pid_t pid = -1;
    // grep -c prints the number of matching lines, so the exit status is 1 for a shell in
    // SCHED_OTHER and 0 for another class.
    const char* argv[] = {"/bin/sh", "-c", "exit $(chrt -p $$ | grep -c SCHED_OTHER)", nullptr};
    // Spawned from inside the thread, because a child takes its scheduling from the thread that
    // creates it.
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      childPolicy = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
  });
  t.join();
  SCOPED_TRACE(out.text);
  switch (out.cls) {
    case PriorityClass::Realtime:
      // The kernel reports the reset-on-fork flag as a bit in the policy, so a plain SCHED_FIFO
      // would not match. That flag is what puts children back into the normal class.
      EXPECT_TRUE(policy == (SCHED_FIFO | SCHED_RESET_ON_FORK) || policy == (SCHED_RR | SCHED_RESET_ON_FORK)) << policy;
      EXPECT_EQ(priority, out.value);
      EXPECT_EQ(childPolicy, 1) << "the child runs in the normal class";
      break;
    case PriorityClass::Raised:
      // Masks the flag out: a raised nice value is accepted with or without it.
      EXPECT_EQ(policy & ~SCHED_RESET_ON_FORK, SCHED_OTHER);
      EXPECT_EQ(nice, out.value);
      break;
    case PriorityClass::Normal:
      EXPECT_EQ(policy, SCHED_OTHER);
      break;
  }
}

namespace {

// A private message bus (dbus-daemon) for the test, and a stand-in for rtkit on it.
class CPrivateBus {
 public:
  // Writes the configuration, starts the daemon and then tries to connect up to 500 times with 10
  // ms pauses, about five seconds in all. The folder has to exist and outlive the daemon, since
  // the socket lies in it.
  bool Start(const std::string& dir, std::string* error) {
    const std::string config = dir + "/bus.conf";
    m_address = "unix:path=" + dir + "/bus";
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // daemon reads it.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>"
                          << m_address
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    const std::string arg = "--config-file=" + config;
    // Without --nofork the daemon could go to the background under another process id, and the
    // destructor would signal the wrong one.
    const char* argv[] = {"dbus-daemon", arg.c_str(), "--nofork", nullptr};
    if (posix_spawnp(&m_pid, "dbus-daemon", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      *error = "dbus-daemon could not be started";
      return false;
    }
    // Ready once a client can connect.
    for (int i = 0; i < 500; ++i) {
      // Each try needs a new connection object; one that failed to start is dropped, not reused.
      sd_bus* bus = nullptr;
      if (sd_bus_new(&bus) >= 0 && sd_bus_set_address(bus, m_address.c_str()) >= 0 &&
          sd_bus_set_bus_client(bus, 1) >= 0 && sd_bus_start(bus) >= 0) {
        sd_bus_flush_close_unref(bus);
        return true;
      }
      sd_bus_unref(bus);
      usleep(10000);
    }
    *error = "dbus-daemon did not listen on " + m_address;
    return false;
  }
  ~CPrivateBus() {
    if (m_pid > 0) {
      // SIGTERM asks the daemon to end, and the wait then reaps it so that no zombie stays behind.
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
  }
  const std::string& Address() const { return m_address; }

 private:
  pid_t m_pid = -1;
  std::string m_address;
};

// Plays the rtkit service on the private bus. Set the three limits before Start, because the bus
// thread reads them without a lock; refuse is atomic, so it may change while the service runs.
class CFakeRtkitService {
 public:
  int32_t maxRealtime = 20, minNice = -15;
  int64_t budgetUs = 200000;
  std::atomic<bool> refuse{false};

  bool Start(const std::string& address) {
    if (sd_bus_new(&m_bus) < 0 || sd_bus_set_address(m_bus, address.c_str()) < 0 || sd_bus_set_bus_client(m_bus, 1) < 0 ||
        sd_bus_start(m_bus) < 0)
      return false;
    if (sd_bus_add_object_vtable(m_bus, nullptr, "/org/freedesktop/RealtimeKit1", "org.freedesktop.RealtimeKit1",
                                 kVtable, this) < 0)
      return false;
    // The name is requested after the object is in place, so a client that finds the service also
    // finds its methods.
    if (sd_bus_request_name(m_bus, "org.freedesktop.RealtimeKit1", 0) < 0) return false;
    // From here on only this thread uses the connection until it is joined, since an sd-bus
    // connection must not be used by two threads at once.
    m_thread = std::thread([this] {
      while (!m_stop) {
        while (sd_bus_process(m_bus, nullptr) > 0) {
        }
        // Waits at most 20000 microseconds, so an idle service notices m_stop within about 20 ms.
        sd_bus_wait(m_bus, 20000);
      }
    });
    return true;
  }
  ~CFakeRtkitService() {
    // The order matters: stop the loop, join it, and only then close the connection it uses. If
    // Start failed early there is no thread to join.
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    sd_bus_flush_close_unref(m_bus);
  }
  std::vector<std::string> Calls() {
    // Returns a copy made under the lock, because the bus thread may be appending.
    std::lock_guard<std::mutex> g(m_lock);
    return m_calls;
  }

 private:
  // Serves all three properties; a name that is neither of the first two gets the time limit. The
  // type letter has to agree with the table: "i" is 32 bits wide, "x" 64.
  static int Get(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void* self,
                 sd_bus_error*) {
    const auto* me = static_cast<CFakeRtkitService*>(self);
    if (!std::strcmp(property, "MaxRealtimePriority")) return sd_bus_message_append(reply, "i", me->maxRealtime);
    if (!std::strcmp(property, "MinNiceLevel")) return sd_bus_message_append(reply, "i", me->minNice);
    return sd_bus_message_append(reply, "x", me->budgetUs);
  }
  static int Realtime(sd_bus_message* m, void* self, sd_bus_error* e) {
    uint64_t tid = 0;
    uint32_t priority = 0;
    // "tu" stores a 64-bit and a 32-bit unsigned value through the pointers, so the variables must
    // have exactly these widths. A negative return makes sd-bus answer with an error.
    if (sd_bus_message_read(m, "tu", &tid, &priority) < 0) return -EINVAL;
    return static_cast<CFakeRtkitService*>(self)->Answer(m, e, "realtime " + std::to_string(tid) + " " + std::to_string(priority));
  }
  static int High(sd_bus_message* m, void* self, sd_bus_error* e) {
    uint64_t tid = 0;
    int32_t nice = 0;
    if (sd_bus_message_read(m, "ti", &tid, &nice) < 0) return -EINVAL;
    return static_cast<CFakeRtkitService*>(self)->Answer(m, e, "nice " + std::to_string(tid) + " " + std::to_string(nice));
  }
  // Records the call before deciding, so Calls also lists refused ones. The lock covers only the
  // list, not the reply. On refusal the filled error and its negative return value become the
  // error reply to the client.
  int Answer(sd_bus_message* m, sd_bus_error* e, const std::string& call) {
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_calls.push_back(call);
    }
    if (refuse) return sd_bus_error_set(e, "org.freedesktop.DBus.Error.AccessDenied", "operation not permitted");
    return sd_bus_reply_method_return(m, "");
  }
  static const sd_bus_vtable kVtable[];

  sd_bus* m_bus = nullptr;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::mutex m_lock;
  std::vector<std::string> m_calls;
};

// Static because sd-bus keeps using the table after registration. The property offsets are 0, so
// Get receives the service object itself as its user pointer.
const sd_bus_vtable CFakeRtkitService::kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("MaxRealtimePriority", "i", &CFakeRtkitService::Get, 0, 0),
    SD_BUS_PROPERTY("MinNiceLevel", "i", &CFakeRtkitService::Get, 0, 0),
    SD_BUS_PROPERTY("RTTimeUSecMax", "x", &CFakeRtkitService::Get, 0, 0),
    SD_BUS_METHOD("MakeThreadRealtime", "tu", "", &CFakeRtkitService::Realtime, 0),
    SD_BUS_METHOD("MakeThreadHighPriority", "ti", "", &CFakeRtkitService::High, 0),
    SD_BUS_VTABLE_END};


}  // namespace

// The client speaks rtkit's interface: its three limits are read as the service publishes them,
// the two requests carry the thread id and the value, and a refusal comes back with its reason.
TEST(RtkitClient, AsksTheServiceOnTheBus) {
  // Declared first so that it is destroyed last: client, service and daemon go before the folder
  // with the socket.
  CScratchFolder scratch;
  std::string error;
  ASSERT_TRUE(scratch.Create("", "rtkit_client", &error)) << error;
  CPrivateBus bus;
  ASSERT_TRUE(bus.Start(scratch.Dir(), &error)) << error;
  CFakeRtkitService service;
  // The limits differ from the fake's defaults and from each other, so a getter that reads the
  // wrong property fails.
  service.maxRealtime = 17;
  service.minNice = -11;
  service.budgetUs = 123456;
  ASSERT_TRUE(service.Start(bus.Address()));

  std::unique_ptr<CRtkitClient> client = CRtkitClient::Connect(bus.Address(), &error);
  ASSERT_TRUE(client) << error;
  EXPECT_EQ(client->MaxRealtimePriority(), 17);
  EXPECT_EQ(client->MinNiceLevel(), -11);
  EXPECT_EQ(client->RealtimeTimeLimitUs(), 123456);
  std::string why;
  // This id needs more than 32 bits; it arrives as 78187493520 only if it is sent at full width.
  EXPECT_TRUE(client->MakeThreadRealtime(0x1234567890ULL, 9, &why)) << why;
  EXPECT_TRUE(client->MakeThreadHighPriority(77, -7, &why)) << why;
  service.refuse = true;
  // The service logs this call before refusing it, hence the third entry expected below.
  EXPECT_FALSE(client->MakeThreadRealtime(5, 9, &why));
  EXPECT_NE(why.find("AccessDenied"), std::string::npos) << why;
  EXPECT_EQ(service.Calls(), (std::vector<std::string>{"realtime 78187493520 9", "nice 77 -7", "realtime 5 9"}));
}

// Without a bus there is no broker, and the reason says so; a bus without the service gives a
// client whose limits grant nothing.
TEST(RtkitClient, NoBusOrNoServiceGrantsNothing) {
  std::string error;
  EXPECT_EQ(CRtkitClient::Connect("unix:path=/nonexistent/confdesk-test-bus", &error), nullptr);
  EXPECT_NE(error.find("no D-Bus"), std::string::npos) << error;

  CScratchFolder scratch;
  ASSERT_TRUE(scratch.Create("", "rtkit_client", &error)) << error;
  CPrivateBus bus;
  ASSERT_TRUE(bus.Start(scratch.Dir(), &error)) << error;
  // Connecting needs only the bus, so it succeeds though nobody owns the service name; the lack
  // shows in the limits and requests.
  std::unique_ptr<CRtkitClient> client = CRtkitClient::Connect(bus.Address(), &error);
  ASSERT_TRUE(client) << error;
  EXPECT_LE(client->MaxRealtimePriority(), 0);
  EXPECT_EQ(client->MinNiceLevel(), 0);
  std::string why;
  EXPECT_FALSE(client->MakeThreadRealtime(1, 1, &why));
  EXPECT_FALSE(why.empty());
}
