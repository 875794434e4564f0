/*
 * Relays framed screen messages from one broadcaster per conference to that conference's
 * receivers, all on a single poll thread. Start binds the listener and launches Loop; each pass
 * expires silent peers, accepts a newcomer and lets ReadFrom cut a peer's bytes into frames, which
 * HandleMessage takes as a hello first and as pictures to forward after that. m_lock covers the
 * connection table and the log, which other threads read through the counting methods. Apart from
 * Loop and Accept, the private methods expect the caller to hold it.
 */
#include "fake_deskcast_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "deskcast_wire.h"
#include "framed_peer.h"

namespace fakedeskcast {

using namespace deskcast;

namespace {
// A header has 0xFE at offsets 0 and 4 and a 16-bit length at offset 2. The length counts the
// payload alone, so a one-byte message travels as 7 bytes.
constexpr size_t kFrameHeader = 6;
using Clock = std::chrono::steady_clock;
// How long accepting pauses when no descriptor is left.
constexpr int kAcceptPauseMs = 100;
// A receiver that fell behind asks for a full picture at most this often per conference.
constexpr int kFullRequestSpacingMs = 1000;
}  // namespace

// One accepted socket, kept in m_connections under its descriptor. hello is filled in at the
// moment greeted turns true.
struct CFakeDeskcastRelay::Connection {
  int fd = -1;
  Clock::time_point acceptedAt;
  bool greeted = false;
  Hello hello;
  bool synced = false;  // receivers: forwarded to from the next full picture on
  // Bytes received that do not yet make a whole frame; ReadFrom keeps the tail here between calls.
  std::vector<uint8_t> input;
  // The send queue, made at the hello: nothing is ever sent to a peer that did not greet.
  std::unique_ptr<testkit::CClientOutbox> outbox;
};

CFakeDeskcastRelay::CFakeDeskcastRelay() = default;

CFakeDeskcastRelay::~CFakeDeskcastRelay() { Stop(); }

// With port 0 the system picks a free port, and getsockname reads the real number back for Port().
// A call while the thread runs returns true and changes nothing, even when it names another port.
bool CFakeDeskcastRelay::Start(uint16_t port) {
  if (m_thread.joinable()) return true;
  m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listenFd < 0) return false;
  int one = 1;
  // Lets a restarted relay bind the same port while connections of the previous one linger in
  // TIME_WAIT.
  setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  socklen_t len = sizeof(addr);
  if (bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(m_listenFd, 16) != 0 ||
      getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(m_listenFd);
    m_listenFd = -1;
    return false;
  }
  m_port = ntohs(addr.sin_port);
  m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Cleared before the thread starts; otherwise a relay started again after Stop would leave its
  // loop at once.
  m_stop = false;
  m_thread = std::thread([this] { Loop(); });
  return true;
}

// The flag is set before the wake-up, so that the loop finds it when poll returns. The descriptors
// are closed after the join, when the loop no longer polls them.
void CFakeDeskcastRelay::Stop() {
  if (!m_thread.joinable()) return;
  m_stop = true;
  const uint64_t one = 1;
  if (write(m_wakeFd, &one, sizeof(one)) < 0) {
  }
  m_thread.join();
  std::lock_guard<std::mutex> lock(m_lock);
  for (auto& [fd, c] : m_connections) {
    if (c->outbox) c->outbox->Close();
    close(fd);
  }
  m_connections.clear();
  close(m_listenFd);
  close(m_wakeFd);
  m_listenFd = m_wakeFd = -1;
}

int CFakeDeskcastRelay::BroadcasterCount() const {
  std::lock_guard<std::mutex> lock(m_lock);
  int n = 0;
  for (const auto& [fd, c] : m_connections) n += c->greeted && c->hello.role == kRoleBroadcaster;
  return n;
}

int CFakeDeskcastRelay::ReceiverCount(uint32_t conference) const {
  std::lock_guard<std::mutex> lock(m_lock);
  int n = 0;
  for (const auto& [fd, c] : m_connections)
    n += c->greeted && c->hello.role == kRoleReceiver && c->hello.conference == conference;
  return n;
}

std::vector<std::string> CFakeDeskcastRelay::LogLines() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_log;
}

size_t CFakeDeskcastRelay::OpenConnections() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_connections.size();
}

void CFakeDeskcastRelay::AddLog(const std::string& line) {
  std::fprintf(stderr, "fake_deskcast_relay: %s\n", line.c_str());
  m_log.push_back(line);
  // Trims in batches: the log grows to 1250 lines, and the 1251st cuts it back to the newest 1000,
  // so that not every line shifts the whole vector.
  if (m_log.size() > kKeptLogLines + kKeptLogLines / 4)
    m_log.erase(m_log.begin(), m_log.end() - static_cast<std::ptrdiff_t>(kKeptLogLines));
}

int CFakeDeskcastRelay::ExpireHellos() {
  const Clock::time_point now = Clock::now();
  const auto limit = std::chrono::milliseconds(m_helloTimeoutMs);
  // Collected first and dropped after the walk, because Drop erases from the map being walked.
  std::vector<int> expired;
  int next = -1;
  for (const auto& [fd, c] : m_connections) {
    if (c->greeted) continue;
    // Parts of a millisecond are cut off, so a peer with less than 1 ms to go counts as expired.
    // The returned wait is therefore at least 1, and poll does not spin on 0.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(c->acceptedAt + limit - now).count();
    if (left <= 0) expired.push_back(fd);
    else if (next < 0 || left < next) next = static_cast<int>(left);
  }
  for (int fd : expired) Drop(fd, "no hello within " + std::to_string(m_helloTimeoutMs) + " ms");
  return next;
}

void CFakeDeskcastRelay::Loop() {
  std::vector<pollfd> fds;
  while (!m_stop) {
    fds.clear();
    // Slot 0 is the wake-up, slot 1 the listener, and the connections follow from slot 2.
    fds.push_back({m_wakeFd, POLLIN, 0});
    int timeout = -1;
    if (m_acceptPaused) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(m_acceptPausedUntil - Clock::now()).count();
      if (left <= 0) m_acceptPaused = false;
      else timeout = static_cast<int>(left);
    }
    // While accepting pauses the listener is left out: it would be ready again at once.
    fds.push_back({m_acceptPaused ? -1 : m_listenFd, POLLIN, 0});
    {
      std::lock_guard<std::mutex> lock(m_lock);
      const int hello = ExpireHellos();
      // poll sleeps until the nearer deadline: 80 ms left of an accept pause and a hello due in
      // 300 ms give 80. When both are -1 it waits without limit.
      if (hello >= 0 && (timeout < 0 || hello < timeout)) timeout = hello;
      for (const auto& [fd, c] : m_connections) fds.push_back({fd, POLLIN, 0});
    }
    if (poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (m_stop) break;
    if (fds[1].revents & POLLIN) Accept();
    for (size_t i = 2; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      std::lock_guard<std::mutex> lock(m_lock);
      // The poll list is a snapshot, so the table decides whether the descriptor still counts. The
      // lock is taken for one connection at a time, which lets other threads' queries in between.
      auto it = m_connections.find(fds[i].fd);
      if (it == m_connections.end()) continue;
      ReadFrom(*it->second);
    }
  }
}

void CFakeDeskcastRelay::Accept() {
  const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) {
    if (testkit::IsDescriptorExhaustion(errno)) {
      // The connection stays in the backlog; the listener is ready again at once.
      std::lock_guard<std::mutex> lock(m_lock);
      AddLog("no descriptor left for a new connection; accepting pauses");
      m_acceptPaused = true;
      m_acceptPausedUntil = Clock::now() + std::chrono::milliseconds(kAcceptPauseMs);
    }
    return;
  }
  int one = 1;
  // Small frames, such as the 7-byte full-picture request, leave at once instead of waiting to be
  // merged with later data.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  auto c = std::make_unique<Connection>();
  c->fd = fd;
  c->acceptedAt = Clock::now();
  std::lock_guard<std::mutex> lock(m_lock);
  m_connections[fd] = std::move(c);
}

// Reads what is there and handles every complete frame; false when the connection was dropped.
bool CFakeDeskcastRelay::ReadFrom(Connection& c) {
  uint8_t buffer[65536];
  // One read per wake-up: what is left makes poll report the socket again, so the other peers get
  // their turn. MSG_DONTWAIT keeps the thread from blocking while it holds m_lock.
  const ssize_t n = recv(c.fd, buffer, sizeof(buffer), MSG_DONTWAIT);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
    Drop(c.fd, c.greeted ? "" : "connection closed before its hello");
    return false;
  }
  if (n < 0) return true;
  c.input.insert(c.input.end(), buffer, buffer + n);
  size_t used = 0;
  // used moves over whole frames and the erase below removes them together. With 20 bytes holding
  // a 7-byte frame and the start of a longer one, 13 bytes stay for the next read.
  while (c.input.size() - used >= kFrameHeader) {
    const uint8_t* h = c.input.data() + used;
    const size_t length = GetU16(h + 2);
    if (h[0] != 0xFE || h[4] != 0xFE || length == 0 || length > kMaxMessage) {
      Drop(c.fd, "broken frame header");
      return false;
    }
    if (c.input.size() - used < kFrameHeader + length) break;
    // Copied because a drop destroys c, and c.fd could not be read afterwards.
    const int fd = c.fd;
    if (!HandleMessage(c, h + kFrameHeader, length, h, kFrameHeader + length)) return false;
    if (!m_connections.count(fd)) return false;
    used += kFrameHeader + length;
  }
  c.input.erase(c.input.begin(), c.input.begin() + static_cast<std::ptrdiff_t>(used));
  return true;
}

// payload points into frame. The payload is only looked at; what goes to the receivers is the
// whole frame, byte for byte with its header.
bool CFakeDeskcastRelay::HandleMessage(Connection& c, const uint8_t* payload, size_t size, const uint8_t* frame,
                                       size_t frameSize) {
  if (!c.greeted) {
    std::string error;
    Hello hello;
    if (!DecodeHello(payload, size, &hello, &error)) {
      ++m_refused;
      Drop(c.fd, "refused: " + error);
      return false;
    }
    if (hello.role == kRoleBroadcaster) {
      // The newcomer is in this table too, but is not greeted yet, so it cannot match itself.
      for (const auto& [fd, other] : m_connections) {
        if (other->greeted && other->hello.role == kRoleBroadcaster && other->hello.conference == hello.conference) {
          ++m_refused;
          Drop(c.fd, "refused: conference " + std::to_string(hello.conference) + " has a broadcaster already");
          return false;
        }
      }
    }
    c.greeted = true;
    c.hello = hello;
    c.outbox = std::make_unique<testkit::CClientOutbox>(c.fd, m_queueLimits);
    AddLog(std::string(hello.role == kRoleBroadcaster ? "broadcaster" : "receiver") + " " +
           std::to_string(hello.userId) + " joined conference " + std::to_string(hello.conference));
    // A broadcaster's first picture is always whole: the receivers already waiting come in there
    // without asking (asking too made it send a second whole picture).
    if (hello.role == kRoleReceiver) AskForFullPicture(hello.conference);
    return true;
  }
  if (c.hello.role != kRoleBroadcaster) return true;  // receivers have nothing to say
  // The message that opens a full picture has six bytes and a last byte of 1. A waiting receiver
  // turns synced on it, so it is also the first frame that receiver gets.
  const bool fullPicture = size == 6 && payload[0] == kMsgScreen && payload[5] == 1;
  bool behind = false;
  for (auto& [fd, r] : m_connections) {
    if (!r->greeted || r->hello.role != kRoleReceiver || r->hello.conference != c.hello.conference) continue;
    if (!r->synced && fullPicture) r->synced = true;
    if (!r->synced) continue;
    if (SendFrame(*r, frame, frameSize)) {
      ++m_forwarded;
      continue;
    }
    // Its queue is full: it has a gap now and takes nothing until the next full picture. A
    // receiver that stays that way is dropped by its queue.
    ++m_notQueued;
    r->synced = false;
    behind = true;
  }
  if (behind) {
    auto& last = m_lastFullRequest[c.hello.conference];
    // A receiver falling behind 400 ms after the last such request asks for nothing; 1000 ms after
    // it, one goes out again. Requests made for a joining receiver do not count here.
    if (Clock::now() - last >= std::chrono::milliseconds(kFullRequestSpacingMs)) {
      last = Clock::now();
      AskForFullPicture(c.hello.conference);
    }
  }
  return true;
}

// Queues a frame for a greeted peer; false when its queue did not take it.
bool CFakeDeskcastRelay::SendFrame(Connection& c, const uint8_t* frame, size_t size) {
  return c.outbox && c.outbox->Post(std::vector<uint8_t>(frame, frame + size));
}

void CFakeDeskcastRelay::AskForFullPicture(uint32_t conference) {
  for (auto& [fd, c] : m_connections) {
    if (!c->greeted || c->hello.role != kRoleBroadcaster || c->hello.conference != conference) continue;
    // The payload length 1 stands low byte first at offset 2; the single payload byte is the
    // message code.
    const uint8_t frame[7] = {0xFE, 0, 1, 0, 0xFE, 0, kMsgFullRequest};
    if (SendFrame(*c, frame, sizeof(frame))) ++m_fullRequests;
  }
}

// fd is passed by value because callers hand in c.fd, and that connection is destroyed here. They
// must not touch it afterwards; an unknown descriptor is ignored.
void CFakeDeskcastRelay::Drop(int fd, const std::string& why) {
  auto it = m_connections.find(fd);
  if (it == m_connections.end()) return;
  const Connection& c = *it->second;
  std::string line = c.greeted ? std::string(c.hello.role == kRoleBroadcaster ? "broadcaster " : "receiver ") +
                                     std::to_string(c.hello.userId) + " of conference " +
                                     std::to_string(c.hello.conference) + " left"
                               : std::string("connection dropped");
  if (!why.empty()) line += ": " + why;
  AddLog(line);
  if (c.greeted && c.hello.role == kRoleBroadcaster) {
    // Its receivers wait for the next broadcaster's first full picture.
    for (auto& [otherFd, r] : m_connections)
      if (r->hello.role == kRoleReceiver && r->hello.conference == c.hello.conference) r->synced = false;
  }
  if (it->second->outbox) it->second->outbox->Close();  // its writer ends before the descriptor closes
  close(fd);
  m_connections.erase(it);
}

}  // namespace fakedeskcast
