/*
 * Carries datagrams between one IPv4 UDP socket and a single server address. Bind creates the
 * socket, SetServer supplies the address that Send writes to and Poll filters by, and Pop hands
 * out what Poll queued, oldest first. Until SetServer has succeeded, Send returns 0 and Poll drops
 * whatever arrives.
 */
#include "udp_endpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include "audio_udp_head.h"

namespace {
constexpr int kPortRange = 100;
constexpr int kMaxPerPoll = 21;
}  // namespace

CUdpEndpoint::~CUdpEndpoint() { Close(); }

uint16_t CUdpEndpoint::Bind(uint16_t basePort) {
  std::lock_guard<std::mutex> lock(m_sendLock);
  // An open socket is reused, so after a Bind that found no free port the caller can try again
  // with another base.
  if (m_socket < 0) m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (m_socket < 0) return 0;
  for (int i = 0; i < kPortRange; ++i) {
    // Held as an int so that it can pass 65535 without wrapping: a basePort of 65500 tries 65500
    // to 65535 and then gives up.
    const int port = basePort + i;
    if (port > 65535) break;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(m_bindAddress);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(m_socket, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      m_boundPort = static_cast<uint16_t>(port);
      return m_boundPort;
    }
  }
  return 0;
}

bool CUdpEndpoint::SetServer(const char* dottedAddress, uint16_t port) {
  in_addr a{};
  // The members are written only after the text has parsed, so a bad address leaves the former
  // server in force.
  if (dottedAddress == nullptr || ::inet_pton(AF_INET, dottedAddress, &a) != 1) return false;
  m_serverAddress = ntohl(a.s_addr);
  m_serverPort = port;
  m_haveServer = true;
  return true;
}

int CUdpEndpoint::Send(const void* data, int length) {
  std::lock_guard<std::mutex> lock(m_sendLock);
  if (m_socket < 0 || !m_haveServer || length < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(m_serverAddress);
  a.sin_port = htons(m_serverPort);
  const ssize_t n = ::sendto(m_socket, data, static_cast<size_t>(length), MSG_NOSIGNAL,
                             reinterpret_cast<sockaddr*>(&a), sizeof a);
  return n < 0 ? 0 : 1;
}

void CUdpEndpoint::Drop(const char* why) {
  // One line for the first drops, then one per 1000 so a flood cannot fill the log.
  ++m_dropped;
  if (m_log && (m_dropped <= 10 || m_dropped % 1000 == 0)) {
    char line[160];
    std::snprintf(line, sizeof line, "udp: dropped a datagram (%s), %u so far\n", why, m_dropped);
    m_log(line);
  }
}

void CUdpEndpoint::Poll() {
  int fd;
  {
    std::lock_guard<std::mutex> lock(m_sendLock);
    fd = m_socket;
  }
  if (fd < 0) return;
  for (int i = 0; i < kMaxPerPoll; ++i) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    // Waits at most 100 microseconds a round, so a call on an idle socket returns almost at once.
    // Dropped datagrams use up rounds too.
    timeval tv{0, 100};
    if (::select(fd + 1, &set, nullptr, nullptr, &tv) <= 0) return;
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    // MSG_TRUNC makes the call report the datagram's real length, so an oversized one is seen.
    const ssize_t n = ::recvfrom(fd, m_receive, sizeof m_receive - 1, MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0) return;
    // With MSG_TRUNC n can exceed the size of m_receive, so this check has to come before the copy
    // below, which reads n bytes from it.
    if (static_cast<size_t>(n) > AUDIO_UDP_MAX_DATAGRAM) {
      Drop("longer than 4096 bytes");
      continue;
    }
    const uint32_t address = ntohl(from.sin_addr.s_addr);
    if (!m_haveServer || from.sin_family != AF_INET || address != m_serverAddress) {
      Drop("not from the server");
      continue;
    }
    UdpPacket p;
    p.data.assign(m_receive, m_receive + n);
    p.sourceAddress = address;
    p.sourcePort = ntohs(from.sin_port);
    m_packets.push_back(std::move(p));
  }
}

bool CUdpEndpoint::Pop(UdpPacket& packet) {
  if (m_packets.empty()) return false;
  packet = std::move(m_packets.front());
  m_packets.pop_front();
  return true;
}

void CUdpEndpoint::Close() {
  {
    std::lock_guard<std::mutex> lock(m_sendLock);
    if (m_socket >= 0) ::close(m_socket);
    // The server address stays set, so a new Bind is enough to send again.
    m_socket = -1;
    m_boundPort = 0;
  }
  m_packets.clear();
}

bool CUdpEndpoint::IsOpen() const {
  std::lock_guard<std::mutex> lock(m_sendLock);
  return m_socket >= 0;
}
