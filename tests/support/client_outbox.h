// A fake server's sending side of one connection: a bounded queue with a writer thread of its
// own, so that the server hands bytes over without waiting and a client that reads slowly or not
// at all holds up nobody else. Bytes that do not fit the queue are dropped (counted); a client
// whose queue stays full for `dropAfterMs` has its socket shut down, which ends the server's
// reader of that connection.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace testkit {

class CClientOutbox {
 public:
  struct Limits {
    size_t maxBytes = 1u << 20;  // queued and not yet written
    int dropAfterMs = 3000;
  };

  // Writes to fd (not owned; it stays open until Close has returned).
  CClientOutbox(int fd, Limits limits);
  explicit CClientOutbox(int fd) : CClientOutbox(fd, Limits{}) {}
  ~CClientOutbox();
  CClientOutbox(const CClientOutbox&) = delete;
  CClientOutbox& operator=(const CClientOutbox&) = delete;

  // Queues bytes to be written as they are. False when they do not fit (they are dropped), the
  // client was dropped, the connection broke or the outbox is closed.
  bool Post(std::vector<uint8_t> bytes);
  // Waits up to timeoutMs until everything queued is written (an orderly close sends it first);
  // false when it was not.
  bool Drain(int timeoutMs);
  // Ends the writer thread; what is still queued is not written.
  void Close();
  // The client was dropped for a queue that stayed full.
  bool Dropped() const;
  // Nothing more can be written: dropped, the connection broke, or closed.
  bool Ended() const;
  size_t DroppedPosts() const;

 private:
  void Run();

  const int m_fd;
  const Limits m_limits;
  mutable std::mutex m_lock;  // guards everything below
  std::condition_variable m_wake;     // the writer: something queued, or closed
  std::condition_variable m_drained;  // Drain: the queue emptied
  std::deque<std::vector<uint8_t>> m_queue;
  size_t m_queued = 0;      // bytes in m_queue not yet written
  size_t m_frontSent = 0;   // bytes of the front entry already written
  bool m_full = false;
  std::chrono::steady_clock::time_point m_fullSince;
  bool m_closed = false;
  bool m_broken = false;
  bool m_dropped = false;
  size_t m_droppedPosts = 0;
  std::thread m_thread;
};

}  // namespace testkit
