// The audio channel's UDP socket towards the conference server: binds the first free port of a
// range of 100, sends to the server, and polls received datagrams into a list. Sends and Close
// share a small lock so that a send racing a close never writes into a reused descriptor.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

struct UdpPacket {
  std::vector<uint8_t> data;   // exactly the datagram
  uint32_t sourceAddress = 0;  // host byte order
  uint16_t sourcePort = 0;     // host byte order
};

class CUdpEndpoint {
 public:
  using LogFn = std::function<void(const char*)>;

  CUdpEndpoint() = default;
  CUdpEndpoint(const CUdpEndpoint&) = delete;
  CUdpEndpoint& operator=(const CUdpEndpoint&) = delete;
  ~CUdpEndpoint();

  // Local address to bind (host byte order); any address unless set.
  void SetBindAddress(uint32_t address) { m_bindAddress = address; }
  // Binds the first free port of basePort .. basePort + 99; the port, or 0 (socket kept until Close).
  uint16_t Bind(uint16_t basePort);
  // False when the address is not dotted IPv4 text.
  bool SetServer(const char* dottedAddress, uint16_t port);
  // 0 without a socket; else one datagram to the server; 1 unless sending failed.
  int Send(const void* data, int length);
  // Takes up to 21 waiting datagrams into the list; drops oversized ones and ones that do not come
  // from the server's address (any port).
  void Poll();
  // Oldest datagram, false when none.
  bool Pop(UdpPacket& packet);
  void Close();

  bool IsOpen() const;
  uint16_t BoundPort() const { return m_boundPort; }
  uint32_t DroppedCount() const { return m_dropped; }
  void SetLog(LogFn log) { m_log = std::move(log); }

 private:
  void Drop(const char* why);

  mutable std::mutex m_sendLock;  // guards m_socket against Send racing Close
  int m_socket = -1;
  uint32_t m_bindAddress = 0;
  uint16_t m_boundPort = 0;
  uint32_t m_serverAddress = 0;  // host byte order
  uint16_t m_serverPort = 0;
  bool m_haveServer = false;
  uint8_t m_receive[4096 + 1] = {};
  std::deque<UdpPacket> m_packets;
  uint32_t m_dropped = 0;
  LogFn m_log;
};
