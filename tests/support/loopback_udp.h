// UDP on 127.0.0.1 for benchmarks and tests: a non-blocking socket on a free port, and a forwarding
// hop that loses a seeded share of the datagrams it passes on (the loss a peer's plain UDP stack
// meets on the same run as ours).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <random>
#include <thread>

namespace testkit {

class CLoopbackUdp {
 public:
  CLoopbackUdp();
  ~CLoopbackUdp();
  CLoopbackUdp(const CLoopbackUdp&) = delete;
  CLoopbackUdp& operator=(const CLoopbackUdp&) = delete;
  uint16_t Port() const { return m_port; }
  void SendTo(const void* data, size_t length, uint16_t port) const;
  // One datagram's length, or -1 when none comes within waitMs (0: only what is there already).
  long Receive(void* buffer, size_t size, int waitMs) const;

 private:
  int m_fd = -1;
  uint16_t m_port = 0;
};

// Forwards every datagram that reaches Port() to one port, losing each with chance `loss`.
class CLossyUdpHop {
 public:
  CLossyUdpHop(double loss, uint32_t seed, uint16_t to);
  ~CLossyUdpHop();
  uint16_t Port() const { return m_socket.Port(); }

 private:
  void Run();
  CLoopbackUdp m_socket;
  double m_loss;
  std::mt19937 m_random;
  uint16_t m_to;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

}  // namespace testkit
