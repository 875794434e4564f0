// Framed TCP stream: a TCP connection carried as a sequence of messages, each one frame of a
// small header and the payload.
//
// Kind 2 (6-byte header): 0xFE, a spare byte, u16 payload length (little endian, at most 65530),
// 0xFE, a spare byte. Kind 1 (2-byte header): u16 total frame length including the header (at
// most 65534), so the payload is at most 65532 bytes.
//
// The rest of the system uses the plain TcpStream_ functions, which accept a null stream.
// One thread may send while another receives; Close from any thread wakes a blocked receiver.
#pragma once
#include <atomic>
#include <cstdint>

#include "stream_socket.h"
#include "win32_time.h"
#include "win32_types.h"

inline constexpr int kTcpFrameHeaderSize2 = 6;
inline constexpr int kTcpFrameHeaderSize1 = 2;
inline constexpr BYTE kTcpFrameSync = 0xFE;
inline constexpr DWORD kTcpMaxPayload2 = 65530;
inline constexpr DWORD kTcpMaxTotal1 = 65534;
inline constexpr DWORD kTcpMaxPayload1 = kTcpMaxTotal1 - kTcpFrameHeaderSize1;

// Why the last receive gave no payload, for the receiving thread's log.
enum class TcpReceiveEnd {
  None,       // a payload came
  TimedOut,   // the wait ran out before a frame began (the stream stays in step)
  Closed,     // the peer closed, or the socket failed
  BadHeader,  // a header whose sync bytes or length no sender writes
  TooLarge,   // a well-formed header announcing more than the receiver's buffer holds
  Empty,      // a frame without payload (read; the stream stays in step)
  CutOff,     // the peer closed or failed part way through a frame
};

struct TcpReceiveFailure {
  TcpReceiveEnd end = TcpReceiveEnd::None;
  DWORD length = 0;  // the payload length the header announced (BadHeader: the raw field)
  // TooLarge: the payload's first bytes, read before the connection closed, so that the receiver
  // can name what kind of message it was.
  BYTE head[2] = {};
  DWORD headBytes = 0;
};

class CTcpStream {
 public:
  // kind is 1 or 2 (TcpStream_Create refuses any other).
  explicit CTcpStream(int kind);
  CTcpStream(const CTcpStream&) = delete;
  CTcpStream& operator=(const CTcpStream&) = delete;
  // Releases the socket as well (a stream never leaks its descriptor).
  virtual ~CTcpStream();

  // Sends one frame. Returns header size + length, or 0. An empty payload, null data or a payload
  // larger than a receiver accepts is refused before anything is sent (the connection stays);
  // a send that fails or does not finish within the overall bound closes the connection.
  virtual DWORD Send(const void* data, DWORD length);
  // As Recv, waiting at most `seconds` for each piece of the frame. A wait that times out before
  // the first byte of a frame returns 0 and leaves the connection open.
  virtual DWORD ReceiveTimeout(void* buffer, DWORD size, DWORD seconds);
  // Receives one frame into buffer; returns the payload length, or 0. A bad header, a payload
  // larger than size, or a frame cut off part way closes the connection (the stream would be out
  // of step), and so does the peer closing between frames; an empty frame reads as 0 and keeps
  // the stream in step.
  virtual DWORD Recv(void* buffer, DWORD size);
  // Why the last Recv or ReceiveTimeout returned 0 (end None after one that returned a payload).
  // Written and read by the receiving thread only.
  const TcpReceiveFailure& GetLastReceiveFailure() const { return m_lastReceive; }

  // Connects to a dotted IPv4 address (no name lookup) within the connect bound; a stream that
  // was open is closed first. Any failure closes the socket; 1 connected, 0 failed.
  BOOL Connect(const char* ip, WORD port);
  // Shuts the connection down (waking a blocked receiver); the object may connect again.
  void Close();
  bool IsConnected() const { return m_socket.IsOpen(); }

  int GetKind() const { return m_kind; }
  int GetHeaderSize() const { return m_headerSize; }
  // Largest payload a receiver of this kind accepts.
  DWORD GetMaxPayload() const { return m_maxPayload; }

  // Waits, bounds and clock; tests shrink them. New streams take the process-wide defaults.
  void SetTimings(const TcpStreamTimings& timings) { m_timings = timings; }
  const TcpStreamTimings& GetTimings() const { return m_timings; }
  void SetClock(IClock* clock) { m_clock = clock ? clock : &CSystemClock::Instance(); }
  static void SetDefaultTimings(const TcpStreamTimings& timings);
  static TcpStreamTimings GetDefaultTimings();

  // The descriptor while connected, else -1 (tools and tests).
  int NativeHandle() const { return m_socket.NativeHandle(); }

 private:
  DWORD ReceiveFrame(void* buffer, DWORD size, DWORD waitMs);
  // Reads exactly length bytes. Returns the count read before a failure (length on success);
  // *timedOut tells whether the failure was a wait that ran out (not the peer closing).
  size_t ReadExact(BYTE* buffer, size_t length, DWORD waitMs, bool* timedOut = nullptr);

  CStreamSocket m_socket;
  const int m_kind;
  BYTE m_recvHeader[kTcpFrameHeaderSize2] = {};
  BYTE m_sendHeader[kTcpFrameHeaderSize2] = {};
  const int m_headerSize;
  const DWORD m_maxPayload;
  TcpStreamTimings m_timings;
  IClock* m_clock;
  TcpReceiveFailure m_lastReceive;  // the receiving thread's
};

// Plain wrappers: every one accepts a null stream (0 or nothing).
CTcpStream* TcpStream_Create(int kind);
int TcpStream_Connect(CTcpStream* stream, const char* ip, WORD port);
DWORD TcpStream_Send(CTcpStream* stream, const void* data, DWORD length);
DWORD TcpStream_Recv(CTcpStream* stream, void* buffer, DWORD size);
DWORD TcpStream_ReceiveTimeout(CTcpStream* stream, void* buffer, DWORD size, DWORD seconds);
DWORD TcpStream_RecvTimeout(CTcpStream* stream, void* buffer, DWORD size, DWORD seconds);
void TcpStream_Close(CTcpStream* stream);
// Closes, deletes and clears the caller's pointer; a null pointer (or pointer to null) is left.
void TcpStream_Destroy(CTcpStream** stream);
void TcpStream_Destroy(CTcpStream*& stream);

// Sockets need no start-up on Linux; kept so callers read as they did. Always true.
bool InitWinsock();
