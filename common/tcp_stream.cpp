/*
 * Turns a byte stream into whole frames and back. Send builds the header in m_sendHeader and
 * passes it on with the payload; both receive calls run through ReceiveFrame, which reads and
 * checks the header, reads the payload through ReadExact and records the outcome in m_lastReceive.
 * There is no search for the next header: once the position in the stream is lost, the connection
 * is closed. The two directions have separate header buffers, which allows one sender and one
 * receiver at a time, not two of either.
 */
#include "tcp_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <mutex>

namespace {

std::mutex g_defaultsLock;
TcpStreamTimings g_defaults;

// The product is formed in 64 bits and capped just below INFINITE, so a long finite time-out
// neither wraps to a short one nor becomes endless: 5000000 s at 1000 ms gives 5000000000, which
// is cut to INFINITE - 1.
DWORD SecondsToMs(DWORD seconds, DWORD msPerSecond) {
  uint64_t ms = static_cast<uint64_t>(seconds) * msPerSecond;
  return ms >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(ms);
}

}  // namespace

void CTcpStream::SetDefaultTimings(const TcpStreamTimings& timings) {
  std::lock_guard<std::mutex> guard(g_defaultsLock);
  g_defaults = timings;
}

TcpStreamTimings CTcpStream::GetDefaultTimings() {
  std::lock_guard<std::mutex> guard(g_defaultsLock);
  return g_defaults;
}

// A kind other than 1 is treated as 2. The default timings are copied here, so a later
// SetDefaultTimings does not reach streams that already exist.
CTcpStream::CTcpStream(int kind)
    : m_kind(kind == 1 ? 1 : 2),
      m_headerSize(kind == 1 ? kTcpFrameHeaderSize1 : kTcpFrameHeaderSize2),
      m_maxPayload(kind == 1 ? kTcpMaxPayload1 : kTcpMaxPayload2),
      m_timings(GetDefaultTimings()),
      m_clock(&CSystemClock::Instance()) {}

CTcpStream::~CTcpStream() { m_socket.Close(); }

BOOL CTcpStream::Connect(const char* ip, WORD port) {
  // Create refuses while a descriptor is held, so the old connection has to go first.
  m_socket.Close();
  if (!ip) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (::inet_pton(AF_INET, ip, &addr.sin_addr) != 1) return 0;
  if (!m_socket.Create(SOCK_STREAM) || !m_socket.Connect(&addr, sizeof addr, m_timings.connectMs)) {
    m_socket.Close();
    return 0;
  }
  return 1;
}

void CTcpStream::Close() { m_socket.Close(); }

DWORD CTcpStream::Send(const void* data, DWORD length) {
  // The limit also keeps the length within the header's 16-bit field: for kind 1 the largest total
  // is 65532 + 2 = 65534.
  if (!data || length == 0 || length > m_maxPayload) return 0;
  if (m_kind == 2) {
    m_sendHeader[0] = kTcpFrameSync;
    m_sendHeader[1] = 0;
    // Low byte first: a length of 300 (0x012C) is written as 2C 01.
    m_sendHeader[2] = static_cast<BYTE>(length & 0xFF);
    m_sendHeader[3] = static_cast<BYTE>(length >> 8);
    m_sendHeader[4] = kTcpFrameSync;
    m_sendHeader[5] = 0;
  } else {
    // Kind 1 counts its own header: 300 bytes of payload give 302 (0x012E), written as 2E 01.
    DWORD total = length + kTcpFrameHeaderSize1;
    m_sendHeader[0] = static_cast<BYTE>(total & 0xFF);
    m_sendHeader[1] = static_cast<BYTE>(total >> 8);
  }
  iovec parts[2] = {{m_sendHeader, static_cast<size_t>(m_headerSize)},
                    {const_cast<void*>(data), length}};
  const size_t total = static_cast<size_t>(m_headerSize) + length;
  size_t sent = m_socket.SendAll(parts, 2, SecondsToMs(m_timings.sendWaitSeconds, m_timings.msPerSecond),
                                 m_timings.sendRetrySleepMs, m_timings.sendOverallMs, *m_clock);
  // After a partly sent frame the peer still expects the rest and would take the next header for
  // payload, so the connection cannot be used again.
  if (sent != total) {
    m_socket.Close();
    return 0;
  }
  return static_cast<DWORD>(total);
}

DWORD CTcpStream::Recv(void* buffer, DWORD size) { return ReceiveFrame(buffer, size, INFINITE); }

DWORD CTcpStream::ReceiveTimeout(void* buffer, DWORD size, DWORD seconds) {
  return ReceiveFrame(buffer, size, SecondsToMs(seconds, m_timings.msPerSecond));
}

// waitMs applies to each read, not to the whole piece, so data that trickles in can take longer in
// total. A short count with *timedOut false means the connection ended or failed.
size_t CTcpStream::ReadExact(BYTE* buffer, size_t length, DWORD waitMs, bool* timedOut) {
  size_t got = 0;
  if (timedOut) *timedOut = false;
  while (got < length) {
    long n = m_socket.Read(buffer + got, length - got, waitMs);
    if (n <= 0) {
      if (timedOut) *timedOut = n < 0;
      break;
    }
    got += static_cast<size_t>(n);
  }
  return got;
}

DWORD CTcpStream::ReceiveFrame(void* buffer, DWORD size, DWORD waitMs) {
  // Clears the previous outcome, so a successful receive leaves end as None.
  m_lastReceive = {};
  if (!buffer) return 0;
  auto fail = [&](TcpReceiveEnd end, DWORD length, bool close) -> DWORD {
    m_lastReceive.end = end;
    m_lastReceive.length = length;
    if (close) m_socket.Close();
    return 0;
  };
  const size_t hs = static_cast<size_t>(m_headerSize);
  bool timedOut = false;
  size_t got = ReadExact(m_recvHeader, hs, waitMs, &timedOut);
  if (got == 0) {
    // A wait that ran out before a frame began leaves the stream in step. The peer closing (or a
    // socket error) ends the stream, so a receiver never takes the end for an empty frame and
    // reads on.
    return timedOut ? fail(TcpReceiveEnd::TimedOut, 0, false) : fail(TcpReceiveEnd::Closed, 0, true);
  }
  // A time-out inside the header closes too: the bytes already taken cannot be put back for the
  // next call.
  if (got < hs) return fail(TcpReceiveEnd::CutOff, 0, true);
  DWORD payload;
  if (m_kind == 2) {
    payload = static_cast<DWORD>(m_recvHeader[2]) | (static_cast<DWORD>(m_recvHeader[3]) << 8);
    // The spare bytes 1 and 5 are not checked, so a sender may put any value there.
    if (m_recvHeader[0] != kTcpFrameSync || m_recvHeader[4] != kTcpFrameSync || payload > kTcpMaxPayload2)
      return fail(TcpReceiveEnd::BadHeader, payload, true);
  } else {
    DWORD total = static_cast<DWORD>(m_recvHeader[0]) | (static_cast<DWORD>(m_recvHeader[1]) << 8);
    // A total below 2 would make the subtraction below wrap to a huge payload; exactly 2 is valid
    // and gives an empty frame.
    if (total < kTcpFrameHeaderSize1 || total > kTcpMaxTotal1) return fail(TcpReceiveEnd::BadHeader, total, true);
    payload = total - kTcpFrameHeaderSize1;
  }
  if (payload > size) {
    // The frame itself is whole, but the caller cannot take it: its first bytes, when they come
    // within a second, say what it was.
    const DWORD peekMs = std::min<DWORD>(waitMs, m_timings.msPerSecond);
    // Reads at most two bytes, fewer when the payload is shorter or the wait runs out; headBytes
    // says how many of head count.
    m_lastReceive.headBytes = static_cast<DWORD>(
        ReadExact(m_lastReceive.head, std::min<size_t>(payload, sizeof m_lastReceive.head), peekMs));
    return fail(TcpReceiveEnd::TooLarge, payload, true);
  }
  // The header was the whole frame, so the next read starts at a new one and the connection stays
  // open.
  if (payload == 0) return fail(TcpReceiveEnd::Empty, 0, false);
  if (ReadExact(static_cast<BYTE*>(buffer), payload, waitMs) != payload) {
    // A frame cut off part way: what follows could not be read in step.
    return fail(TcpReceiveEnd::CutOff, payload, true);
  }
  return payload;
}

// The caller owns the stream and frees it with TcpStream_Destroy; null means a kind other than 1
// or 2.
CTcpStream* TcpStream_Create(int kind) {
  if (kind != 1 && kind != 2) return nullptr;
  return new CTcpStream(kind);
}

int TcpStream_Connect(CTcpStream* stream, const char* ip, WORD port) {
  return stream ? stream->Connect(ip, port) : 0;
}

DWORD TcpStream_Send(CTcpStream* stream, const void* data, DWORD length) {
  return stream ? stream->Send(data, length) : 0;
}

// A 0 may mean a null stream, an empty frame or a failure; GetLastReceiveFailure tells the last
// two apart.
DWORD TcpStream_Recv(CTcpStream* stream, void* buffer, DWORD size) {
  return stream ? stream->Recv(buffer, size) : 0;
}

DWORD TcpStream_ReceiveTimeout(CTcpStream* stream, void* buffer, DWORD size, DWORD seconds) {
  return stream ? stream->ReceiveTimeout(buffer, size, seconds) : 0;
}

DWORD TcpStream_RecvTimeout(CTcpStream* stream, void* buffer, DWORD size, DWORD seconds) {
  return TcpStream_ReceiveTimeout(stream, buffer, size, seconds);
}

void TcpStream_Close(CTcpStream* stream) {
  if (stream) stream->Close();
}

void TcpStream_Destroy(CTcpStream** stream) {
  if (!stream || !*stream) return;
  (*stream)->Close();
  // No other thread may still be in a call on the stream: the shared handle keeps the descriptor
  // alive for it, but not this object and its buffers.
  delete *stream;
  *stream = nullptr;
}

void TcpStream_Destroy(CTcpStream*& stream) { TcpStream_Destroy(&stream); }

bool InitWinsock() { return true; }
