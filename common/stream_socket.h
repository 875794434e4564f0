// One connected TCP socket on BSD sockets, as the framed stream uses it.
//
// Linux does not wake a thread blocked in recv when another thread closes the descriptor, and the
// number of a closed descriptor may be handed to the next socket or file while the blocked thread
// is still inside its call. So Close only shuts the connection down (which wakes every blocked
// call at once) and drops the socket's reference to the descriptor; the descriptor itself is
// released when the last call that was using it returns.
#pragma once
#include <sys/uio.h>

#include <cstddef>
#include <memory>
#include <mutex>

#include "win32_time.h"
#include "win32_types.h"

// Waits and bounds of the stream. The defaults are the design's; tests shrink msPerSecond (what
// one "second" of a caller's time-out lasts) and the bounds so that they run in milliseconds.
struct TcpStreamTimings {
  DWORD msPerSecond = 1000;       // length of one second of a caller-given time-out
  DWORD sendWaitSeconds = 5;      // wait for writability before each send
  DWORD sendRetrySleepMs = 200;   // pause after a wait for writability that timed out
  DWORD sendOverallMs = 30000;    // a frame that cannot be sent within this fails and closes
  DWORD connectMs = 10000;        // bound of a connect
};

class CStreamSocket {
 public:
  CStreamSocket() = default;
  CStreamSocket(const CStreamSocket&) = delete;
  CStreamSocket& operator=(const CStreamSocket&) = delete;
  ~CStreamSocket();

  // Creates an IPv4 socket of the type (SOCK_STREAM) with a 65536-byte receive buffer. Fails when
  // a socket is already open or the option cannot be set.
  bool Create(int type);
  // Connects to addr within timeoutMs. False on failure (the caller closes).
  bool Connect(const void* addr, unsigned addrLength, DWORD timeoutMs);
  // Shuts the connection down and drops this object's hold on the descriptor.
  void Close();
  bool IsOpen() const;

  // Sends every byte of the buffers (a header and a payload go out as one sendmsg). Each wait for
  // writability lasts waitMs; a wait that timed out sleeps retrySleepMs and tries again, until
  // overallMs have passed on the clock. Returns the bytes sent; fewer than asked means failure.
  size_t SendAll(const iovec* parts, int count, DWORD waitMs, DWORD retrySleepMs, DWORD overallMs,
                 IClock& clock);
  // Waits up to waitMs for writability: -1 when the wait timed out, 0 on an error, else one send.
  long SendTimeout(const iovec* parts, int count, DWORD waitMs);

  // One read of at most length bytes. waitMs INFINITE blocks; otherwise the read is preceded by a
  // wait for readability. Returns the count read, 0 at the end of the connection or on an error,
  // -1 when the wait timed out.
  long Read(void* buffer, size_t length, DWORD waitMs);

  // The descriptor while open (tests and tools only), else -1.
  int NativeHandle() const;

 private:
  struct Handle;
  std::shared_ptr<Handle> Acquire() const;

  mutable std::mutex m_lock;
  std::shared_ptr<Handle> m_handle;  // null when no socket is open
};
