// Loopback test kit: a scriptable framed peer for tests and fake servers.
//
// CLoopbackListener listens on 127.0.0.1 on a free port; CFramedPeer is one end of a connection
// that a test drives by hand: frames or raw bytes, writes split into small segments, several
// frames coalesced into one write, a stalled reader, an orderly close or a reset.
#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace testkit {

using Bytes = std::vector<uint8_t>;

// One frame of the given kind (2: 0xFE, spare, u16 length, 0xFE, spare; 1: u16 total length).
Bytes MakeFrame(int kind, const void* payload, size_t length, uint8_t spare1 = 0, uint8_t spare5 = 0);
Bytes MakeFrame(int kind, const Bytes& payload);
// A kind-2 header with every byte chosen by the caller, for malformed cases.
Bytes MakeHeader2(uint8_t sync0, uint8_t spare1, uint16_t length, uint8_t sync4, uint8_t spare5);
Bytes ToBytes(std::string_view text);

class CFramedPeer {
 public:
  // Takes ownership of a connected descriptor.
  CFramedPeer(int fd, int kind);
  CFramedPeer(const CFramedPeer&) = delete;
  CFramedPeer& operator=(const CFramedPeer&) = delete;
  ~CFramedPeer();

  // Connects to 127.0.0.1:port; null on failure.
  static std::unique_ptr<CFramedPeer> Connect(uint16_t port, int kind = 2);

  int Kind() const { return m_kind; }
  int Fd() const { return m_fd; }

  // Writes every byte at once. False on an error (a reset peer, a closed socket).
  bool WriteRaw(const void* data, size_t length);
  bool WriteRaw(const Bytes& data) { return WriteRaw(data.data(), data.size()); }
  // Writes in segments of `segment` bytes, each its own send with Nagle off, pausing pauseUs
  // microseconds between them so that the receiver sees them apart.
  bool WriteSplit(const Bytes& data, size_t segment = 1, unsigned pauseUs = 200);
  // One frame of this peer's kind.
  bool WriteFrame(const Bytes& payload);
  bool WriteFrame(const void* payload, size_t length);
  // Several frames in one write (one segment on loopback).
  bool WriteFrames(const std::vector<Bytes>& payloads);

  // Reads exactly length bytes within timeoutMs; false on time-out, error or end of connection.
  bool ReadRaw(void* buffer, size_t length, int timeoutMs = 5000);
  bool ReadRawBy(void* buffer, size_t length, std::chrono::steady_clock::time_point deadline);
  // Reads one frame of this peer's kind; nothing on time-out, end, or a malformed header. The
  // time-out bounds each wait for more bytes (-1: none).
  std::optional<Bytes> ReadFrame(int timeoutMs = 5000);
  // The same, with the whole frame due by `deadline`: a peer that sends a byte now and then
  // gains nothing (a server's hello time-out).
  std::optional<Bytes> ReadFrameBy(std::chrono::steady_clock::time_point deadline);
  // Reads whatever arrives until the peer closes or timeoutMs of silence; the bytes read.
  Bytes ReadUntilClosed(int timeoutMs = 5000);
  // True when the other end has closed (end of stream or reset) within timeoutMs; data that
  // arrives meanwhile is discarded.
  bool WaitClosed(int timeoutMs = 5000);
  // Nothing readable arrives within timeoutMs and the connection is still open.
  bool IsQuiet(int timeoutMs);

  // Stops reading: shrinks the receive buffer so that a writer on the other side soon blocks.
  void Stall();
  // Orderly close (FIN), or close with a reset (RST).
  void Close();
  void Reset();
  // No more writes from this side (FIN), reading stays possible.
  void ShutdownWrite();

 private:
  int m_fd;
  int m_kind;
};

class CLoopbackListener {
 public:
  // Listens on 127.0.0.1 on a free port (or the given one). Port() is 0 when that failed.
  explicit CLoopbackListener(uint16_t port = 0);
  CLoopbackListener(const CLoopbackListener&) = delete;
  CLoopbackListener& operator=(const CLoopbackListener&) = delete;
  ~CLoopbackListener();

  uint16_t Port() const { return m_port; }
  int Fd() const { return m_fd; }
  // Waits up to timeoutMs for a connection; null on time-out or when closed. While the process
  // (or the system) has no descriptor left, the connection waiting stays in the backlog and this
  // waits out its time-out instead of returning at once, so an accept loop pauses rather than
  // spinning until a descriptor is free again.
  std::unique_ptr<CFramedPeer> Accept(int kind = 2, int timeoutMs = 5000);
  // Accepts that found no descriptor left.
  size_t ExhaustedAccepts() const { return m_exhausted; }
  // Stops listening: later connects are refused; a blocked Accept returns null.
  void Close();

 private:
  int m_fd = -1;
  uint16_t m_port = 0;
  std::atomic<size_t> m_exhausted{0};
};

// True for the errors of accept() that say no descriptor or buffer is left for a new connection.
bool IsDescriptorExhaustion(int error);

// A free port on 127.0.0.1 with nothing listening on it (for "no listener" cases).
uint16_t UnusedLoopbackPort();

}  // namespace testkit
