// A client of rtkit, the system service that hands real-time and raised priorities to the threads
// of unprivileged desktop programs (their sound threads, mostly). It is asked over the system
// D-Bus (org.freedesktop.RealtimeKit1); a machine without the bus or without the service simply
// has no broker.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

// What the priority choice asks a broker (rtkit, or a test's fake).
class IPriorityBroker {
 public:
  virtual ~IPriorityBroker() = default;
  // The highest real-time priority the broker grants (<= 0: none, or not known).
  virtual int MaxRealtimePriority() = 0;
  // The lowest (strongest) nice value the broker grants (0: none, or not known).
  virtual int MinNiceLevel() = 0;
  // The real-time CPU time without a blocking call that a process must limit itself to
  // (RLIMIT_RTTIME) before the broker grants real-time, in microseconds; <= 0 not known.
  virtual long long RealtimeTimeLimitUs() = 0;
  // Makes thread `tid` of this process real-time at `priority` / nice at `nice`; false with the
  // broker's reason.
  virtual bool MakeThreadRealtime(uint64_t tid, uint32_t priority, std::string* error) = 0;
  virtual bool MakeThreadHighPriority(uint64_t tid, int32_t nice, std::string* error) = 0;
};

class CRtkitClient final : public IPriorityBroker {
 public:
  // Connects to the bus at `address` (a D-Bus address such as "unix:path=/run/dbus/..."), or to
  // the system bus when it is empty. Null, with the reason, when there is no bus to talk to.
  static std::unique_ptr<CRtkitClient> Connect(const std::string& address, std::string* error);
  ~CRtkitClient() override;
  CRtkitClient(const CRtkitClient&) = delete;
  CRtkitClient& operator=(const CRtkitClient&) = delete;

  int MaxRealtimePriority() override;
  int MinNiceLevel() override;
  long long RealtimeTimeLimitUs() override;
  bool MakeThreadRealtime(uint64_t tid, uint32_t priority, std::string* error) override;
  bool MakeThreadHighPriority(uint64_t tid, int32_t nice, std::string* error) override;

  // The longest wait for an answer: a bus that hangs must not hold a sound thread up for long.
  static constexpr uint64_t kCallTimeoutUs = 1000000;

 private:
  explicit CRtkitClient(struct sd_bus* bus) : m_bus(bus) {}
  // A property of the service as a 64-bit integer (its D-Bus type `signature`: "i" or "x").
  bool Property(const char* name, char signature, long long* value);

  struct sd_bus* m_bus;
};
