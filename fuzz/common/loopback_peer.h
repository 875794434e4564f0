// A peer on 127.0.0.1 for entries whose parser reads from a connection: it accepts one
// connection, writes the bytes it is given in pieces, closes its sending side and reads until the
// other side closes, so nothing it wrote is lost to a reset.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

class CLoopbackPeer {
 public:
  CLoopbackPeer() {
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listener, 4) != 0 || getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    m_port = ntohs(address.sin_port);
  }
  CLoopbackPeer(const CLoopbackPeer&) = delete;
  CLoopbackPeer& operator=(const CLoopbackPeer&) = delete;
  ~CLoopbackPeer() {
    Join();
    if (m_listener >= 0) close(m_listener);
  }

  uint16_t Port() const { return m_port; }

  // Serves the next connection: `pieces` written one after another (each a write of its own).
  void Serve(std::vector<std::string> pieces) {
    Join();
    m_thread = std::thread([this, pieces = std::move(pieces)] {
      const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      const int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      for (const auto& piece : pieces)
        if (send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(piece.size())) break;
      shutdown(fd, SHUT_WR);
      char sink[4096];
      while (recv(fd, sink, sizeof sink, 0) > 0) {
      }
      close(fd);
    });
  }
  void Join() {
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  int m_listener = -1;
  uint16_t m_port = 0;
  std::thread m_thread;
};
