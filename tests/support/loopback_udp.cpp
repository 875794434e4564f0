#include "loopback_udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace testkit {

namespace {

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

}  // namespace

CLoopbackUdp::CLoopbackUdp() {
  m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int buffer = 4 << 20;
  setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  // Binding port 0 lets the kernel choose; getsockname then reads the choice back. If either call
  // fails, m_port stays 0.
  sockaddr_in a = Loopback(0);
  socklen_t len = sizeof a;
  if (bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    m_port = ntohs(a.sin_port);
}

CLoopbackUdp::~CLoopbackUdp() {
  if (m_fd >= 0) close(m_fd);
}

void CLoopbackUdp::SendTo(const void* data, size_t length, uint16_t port) const {
  const sockaddr_in a = Loopback(port);
  sendto(m_fd, data, length, 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
}

long CLoopbackUdp::Receive(void* buffer, size_t size, int waitMs) const {
  // With waitMs 0 the poll is skipped, and recv returns at once because the socket is
  // non-blocking.
  if (waitMs > 0) {
    pollfd p{m_fd, POLLIN, 0};
    if (poll(&p, 1, waitMs) <= 0) return -1;
  }
  const ssize_t n = recv(m_fd, buffer, size, 0);
  return n < 0 ? -1 : static_cast<long>(n);
}

CLossyUdpHop::CLossyUdpHop(double loss, uint32_t seed, uint16_t to) : m_loss(loss), m_random(seed), m_to(to) {
  m_thread = std::thread([this] { Run(); });
}

CLossyUdpHop::~CLossyUdpHop() {
  m_stop = true;
  m_thread.join();
}

void CLossyUdpHop::Run() {
  std::bernoulli_distribution lost(m_loss);
  std::vector<uint8_t> buffer(65536);
  while (!m_stop) {
    // The 20 ms limit makes the loop look at m_stop again on an idle socket, so the destructor's
    // join stays short.
    const long n = m_socket.Receive(buffer.data(), buffer.size(), 20);
    if (n > 0 && !lost(m_random)) m_socket.SendTo(buffer.data(), static_cast<size_t>(n), m_to);
  }
}

}  // namespace testkit
