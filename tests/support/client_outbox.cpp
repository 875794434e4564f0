#include "client_outbox.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>

namespace testkit {

namespace {
// How often the writer looks at a queue that does not move.
constexpr int kPollMs = 100;
}  // namespace

CClientOutbox::CClientOutbox(int fd, Limits limits) : m_fd(fd), m_limits(limits) {
  m_thread = std::thread([this] { Run(); });
}

CClientOutbox::~CClientOutbox() { Close(); }

bool CClientOutbox::Post(std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_closed || m_broken || m_dropped) return false;
  if (m_queued + bytes.size() > m_limits.maxBytes) {
    if (!m_full) m_fullSince = std::chrono::steady_clock::now();
    m_full = true;
    ++m_droppedPosts;
    return false;
  }
  m_queued += bytes.size();
  m_queue.push_back(std::move(bytes));
  m_wake.notify_all();
  return true;
}

bool CClientOutbox::Drain(int timeoutMs) {
  std::unique_lock<std::mutex> guard(m_lock);
  return m_drained.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                            [this] { return m_queue.empty() || m_closed || m_broken || m_dropped; }) &&
         m_queue.empty();
}

void CClientOutbox::Close() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_closed = true;
    m_wake.notify_all();
    m_drained.notify_all();
  }
  if (m_thread.joinable()) m_thread.join();
}

bool CClientOutbox::Dropped() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_dropped;
}

bool CClientOutbox::Ended() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_dropped || m_broken || m_closed;
}

size_t CClientOutbox::DroppedPosts() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_droppedPosts;
}

void CClientOutbox::Run() {
  std::unique_lock<std::mutex> guard(m_lock);
  for (;;) {
    m_wake.wait(guard, [this] { return m_closed || !m_queue.empty(); });
    if (m_closed) return;
    if (m_full && std::chrono::steady_clock::now() - m_fullSince >= std::chrono::milliseconds(m_limits.dropAfterMs)) {
      // A reader that took nothing for so long holds a place nobody else may wait for.
      std::fprintf(stderr, "fake server: a client whose send queue stayed full for %d ms is dropped\n",
                   m_limits.dropAfterMs);
      m_dropped = true;
      ::shutdown(m_fd, SHUT_RDWR);
      m_drained.notify_all();
      return;
    }
    // The front entry stays where it is while the lock is let go: Post only appends.
    const std::vector<uint8_t>& front = m_queue.front();
    const uint8_t* data = front.data() + m_frontSent;
    const size_t left = front.size() - m_frontSent;
    guard.unlock();
    pollfd p{m_fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, kPollMs);
    ssize_t sent = 0;
    int err = 0;
    if (ready > 0) {
      sent = ::send(m_fd, data, left, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (sent < 0) err = errno;
    }
    guard.lock();
    if (sent < 0 && err != EAGAIN && err != EWOULDBLOCK && err != EINTR) {
      m_broken = true;  // the connection is gone: its reader ends it
      m_drained.notify_all();
      return;
    }
    if (sent <= 0) continue;
    m_frontSent += static_cast<size_t>(sent);
    m_queued -= static_cast<size_t>(sent);
    if (m_frontSent == m_queue.front().size()) {
      m_queue.pop_front();
      m_frontSent = 0;
      if (m_queue.empty()) m_drained.notify_all();
    }
    // Room again: the queue no longer counts as full.
    if (m_full && m_queued <= m_limits.maxBytes / 2) m_full = false;
  }
}

}  // namespace testkit
