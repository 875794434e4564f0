/*
 * Opens a terminal device for one exclusive user and writes to it without blocking beyond a
 * deadline. Open keeps the descriptor only after every check has passed, and the other methods
 * take m_fd >= 0 as the sign of an open port. Write alternates between non-blocking writes and
 * waits in poll until the bytes are out, the time is up or the device fails.
 */
#include "serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <termios.h>

#include "win32_time.h"

CSerialPort::~CSerialPort() { Close(); }

std::string CSerialPort::DeviceName(DWORD port) const {
  // Replaced by hand: the pattern comes from the settings file and never becomes a format string.
  const size_t at = m_pattern.find("%d");
  if (at == std::string::npos) return m_pattern;
  // Port 3 with "/dev/ttyS%d" gives "/dev/ttyS2". The signed type keeps port 0 from wrapping to a
  // huge number; it gives -1. A second "%d" stays as text.
  return m_pattern.substr(0, at) + std::to_string(static_cast<long long>(port) - 1) + m_pattern.substr(at + 2);
}

BOOL CSerialPort::Open(DWORD port, DWORD baud) {
  // Port and baud are ignored here; changing them takes a Close first.
  if (IsOpen()) return TRUE;
  const std::string device = DeviceName(port);
  // O_NONBLOCK keeps the open from waiting for a carrier and makes a full output queue return
  // EAGAIN, on which the deadline in Write depends.
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    Log("serial port %s cannot be opened: %s\n", device.c_str(), std::strerror(errno));
    return FALSE;
  }
  const char* failed = nullptr;
  if (!isatty(fd)) failed = "is not a terminal device";
  else if (flock(fd, LOCK_EX | LOCK_NB) != 0) failed = "is in use";
  else if (ioctl(fd, TIOCEXCL) != 0) failed = "cannot be held exclusively";
  else if (!SetSerialRaw8N1(fd, baud)) failed = "refuses the baud rate or 8N1";
  if (failed) {
    Log("serial port %s %s (baud %u)\n", device.c_str(), failed, baud);
    ::close(fd);
    return FALSE;
  }
  // Input is never read, so anything the camera sent before is dropped.
  tcflush(fd, TCIFLUSH);
  m_fd = fd;
  m_device = device;
  m_failureLogged = false;
  return TRUE;
}

void CSerialPort::Close() {
  if (!IsOpen()) return;
  // The exclusive mark belongs to the terminal, not to this descriptor, so it would outlast the
  // close if another process still had the device open.
  ioctl(m_fd, TIOCNXCL);
  ::close(m_fd);  // also releases the flock
  m_fd = -1;
  m_device.clear();
}

BOOL CSerialPort::WriteByte(BYTE value) { return Write(&value, 1) == 1; }

DWORD CSerialPort::Write(const BYTE* data, DWORD n) {
  if (!IsOpen() || !data || n < 1) return 0;
  const DWORD start = CSystemClock::Instance().NowMs();
  DWORD done = 0;
  const char* failure = nullptr;
  while (done < n) {
    const ssize_t w = ::write(m_fd, data + done, n - done);
    if (w > 0) {
      done += static_cast<DWORD>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno != EAGAIN) {
      failure = std::strerror(errno);
      break;
    }
    // Unsigned subtraction stays right when the millisecond counter wraps. With a deadline of 0
    // the first EAGAIN ends the loop without a wait.
    const DWORD spent = CSystemClock::Instance().NowMs() - start;
    if (spent >= m_deadlineMs) {
      failure = "the line did not take the frame in time";
      break;
    }
    pollfd p{m_fd, POLLOUT, 0};
    const int r = ::poll(&p, 1, static_cast<int>(m_deadlineMs - spent));
    if (r < 0 && errno != EINTR) {
      failure = std::strerror(errno);
      break;
    }
    if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
      failure = "the device hung up";
      break;
    }
  }
  if (failure) {
    if (!m_failureLogged) Log("serial port %s: %u of %u bytes written: %s\n", m_device.c_str(), done, n, failure);
    m_failureLogged = true;
  } else {
    m_failureLogged = false;
  }
  return done;
}

void CSerialPort::Log(const char* format, ...) {
  if (!m_log) return;
  va_list args;
  va_start(args, format);
  char line[512];
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // The finished line goes through "%s", so a percent sign in a device name is not read as a
  // format.
  m_log->Log(1, "%s", line);
}
