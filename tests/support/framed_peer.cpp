/*
 * Drives one end of a length-prefixed TCP stream on loopback with blocking sockets. Connect and
 * CLoopbackListener::Accept each hand a descriptor to a new CFramedPeer, which owns it from then
 * on. Frames are built by MakeFrame and sent by WriteRaw, while reads wait in WaitReadable before
 * each recv, which is where time-outs take effect. The kind given at construction picks the header
 * in both directions, so the two ends must agree on it.
 */
#include "framed_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace testkit {

namespace {

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// 1 readable, 0 time-out, -1 error.
int WaitReadable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    int r = ::poll(&p, 1, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    // A hang-up or socket error counts as readable too; the recv or accept that follows tells
    // which it was.
    return r < 0 ? -1 : (r == 0 ? 0 : 1);
  }
}

}  // namespace

// Kind 1 counts its own two header bytes in the length, kind 2 does not: 300 payload bytes give 2E
// 01 (302) or FE 00 2C 01 FE 00 (300). The length field has 16 bits, so a payload may have at most
// 65533 bytes for kind 1 and 65535 for kind 2.
Bytes MakeFrame(int kind, const void* payload, size_t length, uint8_t spare1, uint8_t spare5) {
  Bytes out;
  const auto* p = static_cast<const uint8_t*>(payload);
  if (kind == 1) {
    size_t total = length + 2;
    out.push_back(static_cast<uint8_t>(total & 0xFF));
    out.push_back(static_cast<uint8_t>((total >> 8) & 0xFF));
  } else {
    out = {0xFE, spare1, static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>((length >> 8) & 0xFF), 0xFE, spare5};
  }
  // An empty payload may come with a null pointer, and the frame is then the header alone.
  if (length) out.insert(out.end(), p, p + length);
  return out;
}

Bytes MakeFrame(int kind, const Bytes& payload) { return MakeFrame(kind, payload.data(), payload.size()); }

Bytes MakeHeader2(uint8_t sync0, uint8_t spare1, uint16_t length, uint8_t sync4, uint8_t spare5) {
  return {sync0, spare1, static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8), sync4, spare5};
}

Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

CFramedPeer::CFramedPeer(int fd, int kind) : m_fd(fd), m_kind(kind) {}

CFramedPeer::~CFramedPeer() {
  if (m_fd >= 0) ::close(m_fd);
}

std::unique_ptr<CFramedPeer> CFramedPeer::Connect(uint16_t port, int kind) {
  // Close-on-exec keeps the descriptor out of programs the test starts; a copy held there would
  // keep the connection open after Close.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  sockaddr_in a = Loopback(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<CFramedPeer>(fd, kind);
}

bool CFramedPeer::WriteRaw(const void* data, size_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (length > 0) {
    // Without MSG_NOSIGNAL, a send to a closed connection would raise SIGPIPE and end the test
    // process. A send may also take only part of the data, hence the loop.
    ssize_t n = ::send(m_fd, p, length, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

bool CFramedPeer::WriteSplit(const Bytes& data, size_t segment, unsigned pauseUs) {
  int on = 1;
  ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // A step of zero would never advance the loop below.
  if (segment == 0) segment = 1;
  for (size_t i = 0; i < data.size(); i += segment) {
    // The last segment takes what is left: 10 bytes in segments of 4 go out as 4, 4 and 2.
    size_t n = data.size() - i < segment ? data.size() - i : segment;
    if (!WriteRaw(data.data() + i, n)) return false;
    if (pauseUs) std::this_thread::sleep_for(std::chrono::microseconds(pauseUs));
  }
  return true;
}

bool CFramedPeer::WriteFrame(const Bytes& payload) { return WriteRaw(MakeFrame(m_kind, payload)); }

bool CFramedPeer::WriteFrame(const void* payload, size_t length) {
  return WriteRaw(MakeFrame(m_kind, payload, length));
}

bool CFramedPeer::WriteFrames(const std::vector<Bytes>& payloads) {
  Bytes all;
  for (const auto& p : payloads) {
    Bytes f = MakeFrame(m_kind, p);
    all.insert(all.end(), f.begin(), f.end());
  }
  return WriteRaw(all);
}

bool CFramedPeer::ReadRaw(void* buffer, size_t length, int timeoutMs) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (length > 0) {
    // Each wait gets the full time-out again, so a slow but steady sender can take longer in
    // total; ReadRawBy bounds the whole read instead.
    if (WaitReadable(m_fd, timeoutMs) != 1) return false;
    ssize_t n = ::recv(m_fd, p, length, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

bool CFramedPeer::ReadRawBy(void* buffer, size_t length, std::chrono::steady_clock::time_point deadline) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (length > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The rest is cut to whole milliseconds, so less than one left counts as expired. The check
    // also keeps a negative value from poll, which would wait forever.
    if (left.count() <= 0 || WaitReadable(m_fd, static_cast<int>(left.count())) != 1) return false;
    ssize_t n = ::recv(m_fd, p, length, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Header and payload share one deadline: time spent on the header is missing for the payload.
std::optional<Bytes> CFramedPeer::ReadFrameBy(std::chrono::steady_clock::time_point deadline) {
  size_t length;
  if (m_kind == 1) {
    uint8_t h[2];
    if (!ReadRawBy(h, 2, deadline)) return std::nullopt;
    size_t total = h[0] | (h[1] << 8);
    // The total includes the header, so a smaller value is malformed and the subtraction below
    // would wrap around to a huge length.
    if (total < 2) return std::nullopt;
    length = total - 2;
  } else {
    uint8_t h[6];
    if (!ReadRawBy(h, 6, deadline)) return std::nullopt;
    if (h[0] != 0xFE || h[4] != 0xFE) return std::nullopt;
    length = h[2] | (h[3] << 8);
  }
  Bytes payload(length);
  if (length && !ReadRawBy(payload.data(), length, deadline)) return std::nullopt;
  return payload;
}

std::optional<Bytes> CFramedPeer::ReadFrame(int timeoutMs) {
  size_t length;
  if (m_kind == 1) {
    uint8_t h[2];
    if (!ReadRaw(h, 2, timeoutMs)) return std::nullopt;
    size_t total = h[0] | (h[1] << 8);
    if (total < 2) return std::nullopt;
    length = total - 2;
  } else {
    uint8_t h[6];
    if (!ReadRaw(h, 6, timeoutMs)) return std::nullopt;
    if (h[0] != 0xFE || h[4] != 0xFE) return std::nullopt;
    length = h[2] | (h[3] << 8);
  }
  // A frame of length zero yields an empty vector, which callers can tell from the nullopt of a
  // failure.
  Bytes payload(length);
  if (length && !ReadRaw(payload.data(), length, timeoutMs)) return std::nullopt;
  return payload;
}

Bytes CFramedPeer::ReadUntilClosed(int timeoutMs) {
  Bytes all;
  uint8_t chunk[4096];
  for (;;) {
    // The time-out measures silence and starts anew after each chunk. What came before a time-out
    // or reset is still returned.
    if (WaitReadable(m_fd, timeoutMs) != 1) break;
    ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    all.insert(all.end(), chunk, chunk + n);
  }
  return all;
}

bool CFramedPeer::WaitClosed(int timeoutMs) {
  uint8_t chunk[4096];
  // One deadline for the whole call, so a peer that keeps sending cannot prolong the wait.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (WaitReadable(m_fd, static_cast<int>(left.count())) != 1) return false;
    ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;
  }
}

// A close by the other end makes the socket readable, so it ends the quiet just as data does.
bool CFramedPeer::IsQuiet(int timeoutMs) { return WaitReadable(m_fd, timeoutMs) == 0; }

// Reading stops only because the caller makes no more read calls; the small buffer just fills
// sooner.
void CFramedPeer::Stall() {
  int size = 4096;
  ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

void CFramedPeer::Close() {
  if (m_fd >= 0) ::close(m_fd);
  // Marks the descriptor as gone so that the destructor does not close it again, when its number
  // may belong to another socket.
  m_fd = -1;
}

void CFramedPeer::Reset() {
  if (m_fd < 0) return;
  // Lingering for zero seconds makes close drop unsent data and send a reset instead of a FIN.
  linger l{1, 0};
  ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  ::close(m_fd);
  m_fd = -1;
}

void CFramedPeer::ShutdownWrite() {
  if (m_fd >= 0) ::shutdown(m_fd, SHUT_WR);
}

CLoopbackListener::CLoopbackListener(uint16_t port) {
  m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_fd < 0) return;
  int on = 1;
  ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // With port 0 the system picks a free one, and getsockname writes it back into the address, from
  // which Port() is taken.
  sockaddr_in a = Loopback(port);
  socklen_t len = sizeof a;
  if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_fd, 16) != 0 ||
      ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(m_fd);
    m_fd = -1;
    return;
  }
  m_port = ntohs(a.sin_port);
}

CLoopbackListener::~CLoopbackListener() {
  if (m_fd >= 0) ::close(m_fd);
}

std::unique_ptr<CFramedPeer> CLoopbackListener::Accept(int kind, int timeoutMs) {
  if (m_fd < 0) return nullptr;
  if (WaitReadable(m_fd, timeoutMs) != 1) return nullptr;
  int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) {
    if (IsDescriptorExhaustion(errno)) {
      // The listener stays readable until a descriptor is free: wait instead of spinning.
      if (m_exhausted++ == 0) std::fprintf(stderr, "fake server: no descriptor left for a new connection; accepting pauses\n");
      // An endless time-out (-1) or zero gives no usable pause, so 50 ms stands in.
      std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 50));
    }
    return nullptr;
  }
  return std::make_unique<CFramedPeer>(fd, kind);
}

bool IsDescriptorExhaustion(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

void CLoopbackListener::Close() {
  // The shutdown wakes a thread that is already polling the listener; on Linux, close alone would
  // leave it waiting.
  if (m_fd >= 0) {
    ::shutdown(m_fd, SHUT_RDWR);
    ::close(m_fd);
  }
  m_fd = -1;
  m_port = 0;
}

// Returns 0 on failure. The port is not reserved, so another process may take it later.
uint16_t UnusedLoopbackPort() {
  // Bind a port and close it again without listening: nothing answers there afterwards.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in a = Loopback(0);
  socklen_t len = sizeof a;
  uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

}  // namespace testkit
