// Fake deskcast relay: the server side of screen broadcasting for tests, tools and a local
// meeting server. It listens on 127.0.0.1, takes each connection's hello (magic, version,
// conference, user id, role), keeps one broadcaster per conference and fans its pictures out to
// that conference's receivers. A receiver that joins gets nothing until the next full picture, and
// the relay asks the broadcaster for one at once (a broadcaster that joins sends one first without
// being asked). A wrong hello is refused with a log line.
//
// Hostile or broken peers cost bounded resources: a connection that has not greeted within the
// hello time-out is closed; while the process has no descriptor left, accepting pauses instead of
// spinning; every greeted peer gets a bounded send queue with a writer of its own (client_outbox.h),
// so a receiver that does not read holds up nobody: what does not fit its queue is not sent (it
// waits for the next full picture, which is asked for), and once its queue has stayed full for
// the queue's limit it is dropped. The log keeps its last kKeptLogLines lines.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client_outbox.h"

namespace fakedeskcast {

class CFakeDeskcastRelay {
 public:
  static constexpr size_t kKeptLogLines = 1000;

  CFakeDeskcastRelay();
  ~CFakeDeskcastRelay();
  CFakeDeskcastRelay(const CFakeDeskcastRelay&) = delete;
  CFakeDeskcastRelay& operator=(const CFakeDeskcastRelay&) = delete;

  // Before Start: the hello time-out (default 20 s) and each peer's send queue.
  void SetHelloTimeout(int ms) { m_helloTimeoutMs = ms; }
  void SetPeerQueue(const testkit::CClientOutbox::Limits& limits) { m_queueLimits = limits; }
  // Listens on 127.0.0.1:port (0: a free port) and serves on a thread of its own.
  bool Start(uint16_t port = 0);
  void Stop();
  uint16_t Port() const { return m_port; }

  // What the relay has seen (any thread).
  int BroadcasterCount() const;
  int ReceiverCount(uint32_t conference) const;
  int RefusedHellos() const { return m_refused; }
  // Messages forwarded to receivers, over all conferences.
  uint64_t MessagesForwarded() const { return m_forwarded; }
  // Full-picture requests sent to broadcasters.
  int FullRequests() const { return m_fullRequests; }
  // Log lines (also written to standard error).
  std::vector<std::string> LogLines() const;
  // Connections open now (greeted or not).
  size_t OpenConnections() const;
  // Frames a receiver's full queue did not take.
  uint64_t FramesNotQueued() const { return m_notQueued; }

 private:
  struct Connection;
  void Loop();
  void Accept();
  bool ReadFrom(Connection& c);
  bool HandleMessage(Connection& c, const uint8_t* payload, size_t size, const uint8_t* frame, size_t frameSize);
  void Drop(int fd, const std::string& why);
  bool SendFrame(Connection& c, const uint8_t* frame, size_t size);
  void AskForFullPicture(uint32_t conference);
  void AddLog(const std::string& line);
  // Closes the connections that did not greet in time; the milliseconds until the next one is due
  // (-1: none).
  int ExpireHellos();

  int m_helloTimeoutMs = 20000;
  testkit::CClientOutbox::Limits m_queueLimits{4u << 20, 3000};
  std::chrono::steady_clock::time_point m_acceptPausedUntil{};
  bool m_acceptPaused = false;
  std::map<uint32_t, std::chrono::steady_clock::time_point> m_lastFullRequest;  // by conference
  int m_listenFd = -1;
  int m_wakeFd = -1;
  uint16_t m_port = 0;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};

  mutable std::mutex m_lock;  // guards the tables below (the loop thread changes them)
  std::map<int, std::unique_ptr<Connection>> m_connections;
  std::vector<std::string> m_log;
  std::atomic<int> m_refused{0};
  std::atomic<uint64_t> m_forwarded{0};
  std::atomic<int> m_fullRequests{0};
  std::atomic<uint64_t> m_notQueued{0};
};

}  // namespace fakedeskcast
