// Helpers for the vidlink tests: a raw UDP socket on 127.0.0.1 that plays the conference server's
// side (greetings and frames in, packets seen one by one), frames with a VIDEO_FRAME_HEAD, and
// polling against a deadline.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "rtp_packet.h"
#include "video_frame_head.h"
#include "video_types.h"

namespace vidlink_test {

// The capture devices the tests use: the built-in test pattern.
inline const bool g_fakeDevices = (setenv("VIDCORE_FAKE_DEVICES", "pattern", 1), true);

// Polls `done` every 2 ms until it holds or the deadline passes.
inline bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class CUdpPeer {
 public:
  explicit CUdpPeer(const char* address = "127.0.0.1") {
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, address, &a.sin_addr);
    socklen_t len = sizeof a;
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      m_port = ntohs(a.sin_port);
  }
  ~CUdpPeer() { ::close(m_fd); }
  uint16_t Port() const { return m_port; }

  void SendTo(const std::vector<BYTE>& packet, uint16_t port, const char* address = "127.0.0.1") {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, address, &a.sin_addr);
    a.sin_port = htons(port);
    ::sendto(m_fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  // Sends a payload as RTP-style packets (sequence numbers of this peer).
  void SendPayload(const std::vector<BYTE>& payload, uint16_t port) {
    for (auto& p : BuildRtpPackets(payload.data(), payload.size(), m_sequence++, 0, kRtpVideoPayloadType, false))
      SendTo(p, port);
  }
  // The next datagram, parsed; false when none came within ms.
  bool Receive(CRtpPacket& packet, int ms = 5000, uint16_t* fromPort = nullptr) {
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    BYTE buffer[2048];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n <= 0) return false;
    if (fromPort) *fromPort = ntohs(from.sin_port);
    return ParseRtpPacket(buffer, static_cast<size_t>(n), packet) == RtpParseError::None;
  }

 private:
  int m_fd = -1;
  uint16_t m_port = 0;
  WORD m_sequence = 100;
};

// A frame of `length` bytes: VIDEO_FRAME_HEAD (source id 0 or `sourceId`, the sequence, H.264,
// 352 x 288) and a filler picture.
inline std::vector<BYTE> MakeFrame(DWORD sequence, bool key, size_t length, DWORD sourceId = 0) {
  std::vector<BYTE> f(length < kVideoFrameHeadBytes ? kVideoFrameHeadBytes : length, 0);
  VIDEO_FRAME_HEAD head;
  head.dwSourceId = sourceId;
  head.dwSequence = sequence;
  head.bFlip = 1;
  head.bFlags = MakeVideoFlags(key, VIDEO_CODEC_H264, 3);
  WriteVideoFrameHead(head, f.data(), f.size());
  for (size_t i = kVideoFrameHeadBytes; i < f.size(); ++i) f[i] = static_cast<BYTE>(i * 7 + sequence);
  return f;
}

inline DWORD Le32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24); }

}  // namespace vidlink_test
