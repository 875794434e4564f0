// The video half of the fake media server: a UDP relay on 127.0.0.1 that learns receivers from
// their greetings, forwards the sender's packets to them and the receivers' packets (resend
// requests) back to the sender, and can ask the sender for exactly the fragments it did not get.
// Seeded loss on the way in, reordering and duplication on the way out.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

class CFakeVideoRelay {
 public:
  struct Options {
    uint32_t seed = 1;
    double loss = 0.0;       // chance that a packet from the sender is lost before the relay
    double duplicate = 0.0;  // chance that a forwarded packet goes out twice
    int reorder = 0;         // packets held back and let out in shuffled order (window)
    bool requestResends = false;
    int resendAfterMs = 15;  // an incomplete frame waits this long before a request
    int maxRequests = 3;     // requests per frame at the most
  };
  struct Stats {
    uint64_t fromSender = 0, lost = 0, forwarded = 0, duplicated = 0;
    uint64_t greetings = 0, toSender = 0, requestsSent = 0, resentReceived = 0;
  };

  CFakeVideoRelay();
  explicit CFakeVideoRelay(const Options& options);
  ~CFakeVideoRelay();

  // Binds 127.0.0.1 on a free port and starts the relay thread; the port, 0 on failure.
  uint16_t Start();
  void Stop();
  uint16_t GetPort() const { return m_port; }
  Stats GetStats() const;
  size_t ReceiverCount() const;

  // Room mode (fake_meeting): receivers are keyed by the viewer id of their greeting (its second
  // u32); only the viewers admitted here are fed, and a greeting naming anybody else is dropped.
  // A viewer left out of a later call is no longer fed.
  void SetAdmittedViewers(const std::set<uint32_t>& viewers);
  // Greetings dropped for naming a viewer that was not admitted, and datagrams dropped for not
  // coming from 127.0.0.1.
  uint64_t RefusedGreetings() const;
  uint64_t ForeignDatagrams() const;

 private:
  using Address = std::pair<uint32_t, uint16_t>;  // host order
  struct FrameState {
    uint32_t total = 0;
    int count = 0;
    std::set<int> have;
    uint32_t firstSeenMs = 0;
    uint32_t lastRequestMs = 0;
    int requests = 0;
  };
  void Run();
  void OnDatagram(const uint8_t* data, size_t length, const Address& from, uint32_t nowMs);
  void Forward(const std::vector<uint8_t>& packet);
  void Flush(bool all);
  void SendTo(const uint8_t* data, size_t length, const Address& to);
  void RequestMissing(uint32_t nowMs);

  Options m_options;
  int m_socket = -1;
  uint16_t m_port = 0;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  mutable std::mutex m_lock;
  std::set<Address> m_receivers;
  Address m_sender{0, 0};
  bool m_haveSender = false;
  std::mt19937 m_random;
  std::vector<std::vector<uint8_t>> m_held;
  std::map<uint16_t, FrameState> m_frames;
  Stats m_stats;
  uint16_t m_requestSequence = 0;
  // Room mode.
  bool m_keyed = false;
  std::set<uint32_t> m_admitted;
  std::map<uint32_t, Address> m_viewerAddresses;
  uint64_t m_refusedGreetings = 0;
  uint64_t m_foreign = 0;
};
