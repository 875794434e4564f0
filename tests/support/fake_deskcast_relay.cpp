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

namespace fakedeskcast {

using namespace deskcast;

namespace {
constexpr size_t kFrameHeader = 6;
}

struct CFakeDeskcastRelay::Connection {
  int fd = -1;
  bool greeted = false;
  Hello hello;
  bool synced = false;  // receivers: forwarded to from the next full picture on
  std::vector<uint8_t> input;
};

CFakeDeskcastRelay::CFakeDeskcastRelay() = default;

CFakeDeskcastRelay::~CFakeDeskcastRelay() { Stop(); }

bool CFakeDeskcastRelay::Start(uint16_t port) {
  if (m_thread.joinable()) return true;
  m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listenFd < 0) return false;
  int one = 1;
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
  m_stop = false;
  m_thread = std::thread([this] { Loop(); });
  return true;
}

void CFakeDeskcastRelay::Stop() {
  if (!m_thread.joinable()) return;
  m_stop = true;
  const uint64_t one = 1;
  if (write(m_wakeFd, &one, sizeof(one)) < 0) {
  }
  m_thread.join();
  std::lock_guard<std::mutex> lock(m_lock);
  for (auto& [fd, c] : m_connections) close(fd);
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

void CFakeDeskcastRelay::AddLog(const std::string& line) {
  std::fprintf(stderr, "fake_deskcast_relay: %s\n", line.c_str());
  m_log.push_back(line);
}

void CFakeDeskcastRelay::Loop() {
  std::vector<pollfd> fds;
  while (!m_stop) {
    fds.clear();
    fds.push_back({m_wakeFd, POLLIN, 0});
    fds.push_back({m_listenFd, POLLIN, 0});
    {
      std::lock_guard<std::mutex> lock(m_lock);
      for (const auto& [fd, c] : m_connections) fds.push_back({fd, POLLIN, 0});
    }
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (m_stop) break;
    if (fds[1].revents & POLLIN) Accept();
    for (size_t i = 2; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      std::lock_guard<std::mutex> lock(m_lock);
      auto it = m_connections.find(fds[i].fd);
      if (it == m_connections.end()) continue;
      ReadFrom(*it->second);
    }
  }
}

void CFakeDeskcastRelay::Accept() {
  const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  // A receiver that stops reading is dropped rather than stalling the relay.
  timeval timeout{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
  auto c = std::make_unique<Connection>();
  c->fd = fd;
  std::lock_guard<std::mutex> lock(m_lock);
  m_connections[fd] = std::move(c);
}

// Reads what is there and handles every complete frame; false when the connection was dropped.
bool CFakeDeskcastRelay::ReadFrom(Connection& c) {
  uint8_t buffer[65536];
  const ssize_t n = recv(c.fd, buffer, sizeof(buffer), MSG_DONTWAIT);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
    Drop(c.fd, c.greeted ? "" : "connection closed before its hello");
    return false;
  }
  if (n < 0) return true;
  c.input.insert(c.input.end(), buffer, buffer + n);
  size_t used = 0;
  while (c.input.size() - used >= kFrameHeader) {
    const uint8_t* h = c.input.data() + used;
    const size_t length = GetU16(h + 2);
    if (h[0] != 0xFE || h[4] != 0xFE || length == 0 || length > kMaxMessage) {
      Drop(c.fd, "broken frame header");
      return false;
    }
    if (c.input.size() - used < kFrameHeader + length) break;
    const int fd = c.fd;
    if (!HandleMessage(c, h + kFrameHeader, length, h, kFrameHeader + length)) return false;
    if (!m_connections.count(fd)) return false;
    used += kFrameHeader + length;
  }
  c.input.erase(c.input.begin(), c.input.begin() + static_cast<std::ptrdiff_t>(used));
  return true;
}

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
    AddLog(std::string(hello.role == kRoleBroadcaster ? "broadcaster" : "receiver") + " " +
           std::to_string(hello.userId) + " joined conference " + std::to_string(hello.conference));
    // A broadcaster's first picture is always whole: the receivers already waiting come in there
    // without asking (asking too made it send a second whole picture).
    if (hello.role == kRoleReceiver) AskForFullPicture(hello.conference);
    return true;
  }
  if (c.hello.role != kRoleBroadcaster) return true;  // receivers have nothing to say
  const bool fullPicture = size == 6 && payload[0] == kMsgScreen && payload[5] == 1;
  std::vector<int> failed;
  for (auto& [fd, r] : m_connections) {
    if (!r->greeted || r->hello.role != kRoleReceiver || r->hello.conference != c.hello.conference) continue;
    if (!r->synced && fullPicture) r->synced = true;
    if (!r->synced) continue;
    if (!SendFrame(*r, frame, frameSize)) failed.push_back(fd);
    else ++m_forwarded;
  }
  for (int fd : failed) Drop(fd, "sending to the receiver failed");
  return true;
}

bool CFakeDeskcastRelay::SendFrame(Connection& c, const uint8_t* frame, size_t size) {
  size_t sent = 0;
  while (sent < size) {
    const ssize_t n = send(c.fd, frame + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  return true;
}

void CFakeDeskcastRelay::AskForFullPicture(uint32_t conference) {
  for (auto& [fd, c] : m_connections) {
    if (!c->greeted || c->hello.role != kRoleBroadcaster || c->hello.conference != conference) continue;
    const uint8_t frame[7] = {0xFE, 0, 1, 0, 0xFE, 0, kMsgFullRequest};
    if (SendFrame(*c, frame, sizeof(frame))) ++m_fullRequests;
  }
}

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
  close(fd);
  m_connections.erase(it);
}

}  // namespace fakedeskcast
