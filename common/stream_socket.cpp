/*
 * Runs bounded connects, sends and reads on one descriptor that several threads may use at once.
 * Each operation takes its own shared reference through Acquire and holds m_lock only for that
 * copy, so a long poll or recv never keeps Close waiting. SendAll loops over SendTimeout, whose -1
 * means try again and 0 means give up.
 */
#include "stream_socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

// Owns one descriptor; closing it happens when the last holder lets go.
struct CStreamSocket::Handle {
  explicit Handle(int descriptor) : fd(descriptor) {}
  ~Handle() { ::close(fd); }
  const int fd;
};

CStreamSocket::~CStreamSocket() { Close(); }

std::shared_ptr<CStreamSocket::Handle> CStreamSocket::Acquire() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_handle;
}

bool CStreamSocket::Create(int type) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_handle) return false;
  int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int size = 65536;
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0) {
    ::close(fd);
    return false;
  }
  m_handle = std::make_shared<Handle>(fd);
  return true;
}

namespace {

// Waits for the events on fd; 1 ready, 0 timed out, -1 error. INFINITE waits for ever.
int WaitFor(int fd, short events, DWORD waitMs) {
  pollfd p{fd, events, 0};
  // poll takes a signed int, where a negative value means no limit, so longer waits are capped at
  // 0x7FFFFFFF ms.
  int timeout = waitMs == INFINITE ? -1 : static_cast<int>(waitMs > 0x7FFFFFFF ? 0x7FFFFFFF : waitMs);
  for (;;) {
    int r = ::poll(&p, 1, timeout);
    if (r < 0 && errno == EINTR) continue;
    return r < 0 ? -1 : (r == 0 ? 0 : 1);
  }
}

}  // namespace

bool CStreamSocket::Connect(const void* addr, unsigned addrLength, DWORD timeoutMs) {
  auto h = Acquire();
  if (!h) return false;
  int flags = ::fcntl(h->fd, F_GETFL);
  // Non-blocking mode makes connect return at once with EINPROGRESS, so that poll can bound the
  // wait.
  if (flags < 0 || ::fcntl(h->fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  int r = ::connect(h->fd, static_cast<const sockaddr*>(addr), addrLength);
  if (r != 0) {
    if (errno != EINPROGRESS) return false;
    if (WaitFor(h->fd, POLLOUT, timeoutMs) != 1) return false;
    // Writability only says that the attempt has ended; SO_ERROR tells whether it succeeded.
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(h->fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) return false;
  }
  // Blocking mode has to come back: Read with INFINITE goes straight to recv and relies on it to
  // wait.
  if (::fcntl(h->fd, F_SETFL, flags) != 0) return false;
  // A server that vanishes without closing is noticed by keep-alive probes.
  int on = 1;
  ::setsockopt(h->fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  return true;
}

void CStreamSocket::Close() {
  std::shared_ptr<Handle> old;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // The swap makes a second Close find null and do nothing, and keeps the shutdown outside the
    // lock.
    old.swap(m_handle);
  }
  // Wakes any thread blocked on the descriptor; the descriptor is released with the last holder.
  if (old) ::shutdown(old->fd, SHUT_RDWR);
}

bool CStreamSocket::IsOpen() const { return Acquire() != nullptr; }

int CStreamSocket::NativeHandle() const {
  auto h = Acquire();
  return h ? h->fd : -1;
}

long CStreamSocket::SendTimeout(const iovec* parts, int count, DWORD waitMs) {
  auto h = Acquire();
  if (!h) return 0;
  int w = WaitFor(h->fd, POLLOUT, waitMs);
  if (w == 0) return -1;
  if (w < 0) return 0;
  msghdr msg{};
  msg.msg_iov = const_cast<iovec*>(parts);
  msg.msg_iovlen = static_cast<size_t>(count);
  ssize_t n;
  do {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of SIGPIPE.
    // MSG_DONTWAIT takes only what fits now, since a writable socket may not have room for the
    // whole frame.
    n = ::sendmsg(h->fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? -1 : 0;
  return static_cast<long>(n);
}

size_t CStreamSocket::SendAll(const iovec* parts, int count, DWORD waitMs, DWORD retrySleepMs,
                              DWORD overallMs, IClock& clock) {
  iovec rest[2];
  if (count < 1 || count > 2) return 0;
  size_t total = 0;
  for (int i = 0; i < count; ++i) {
    rest[i] = parts[i];
    total += parts[i].iov_len;
  }
  int first = 0;
  size_t sent = 0;
  const DWORD start = clock.NowMs();
  while (sent < total) {
    // Unsigned subtraction survives the clock wrapping: from 0xFFFFFFF0 to 0x10 gives 32.
    DWORD elapsed = clock.NowMs() - start;
    if (elapsed >= overallMs) break;
    // The wait is cut to the time left: with 28000 of 30000 ms gone, a 5000 ms wait becomes 2000.
    DWORD wait = waitMs < overallMs - elapsed ? waitMs : overallMs - elapsed;
    while (first < count && rest[first].iov_len == 0) ++first;
    long n = SendTimeout(rest + first, count - first, wait);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      size_t advance = static_cast<size_t>(n);
      // Steps past what a partial send took: with a 6-byte header and 100 bytes of payload, n = 10
      // empties the header and moves the payload on by 4, leaving 96.
      for (int i = first; i < count && advance > 0; ++i) {
        size_t take = advance < rest[i].iov_len ? advance : rest[i].iov_len;
        rest[i].iov_base = static_cast<char*>(rest[i].iov_base) + take;
        rest[i].iov_len -= take;
        advance -= take;
      }
      continue;
    }
    if (n == 0) break;
    if (static_cast<DWORD>(clock.NowMs() - start) >= overallMs) break;
    ::Sleep(retrySleepMs);
  }
  return sent;
}

long CStreamSocket::Read(void* buffer, size_t length, DWORD waitMs) {
  auto h = Acquire();
  if (!h) return 0;
  if (waitMs != INFINITE) {
    int w = WaitFor(h->fd, POLLIN, waitMs);
    if (w == 0) return -1;
    if (w < 0) return 0;
  }
  ssize_t n;
  do {
    n = ::recv(h->fd, buffer, length, 0);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? 0 : static_cast<long>(n);
}
