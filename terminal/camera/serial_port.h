// The PTZ camera's serial port over termios: opened for reading and writing, exclusively (TIOCEXCL
// and an flock, which also stops root), set to raw 8N1 at the configured baud rate. Every write
// runs against one deadline of at most a second, so a stalled adapter costs the UI thread at most
// that, and reports the bytes that really went out. UI thread only.
#pragma once
#include <string>

#include "log_writer.h"
#include "win32_types.h"

class CSerialPort {
 public:
  static constexpr const char* kDefaultDevicePattern = "/dev/ttyS%d";
  static constexpr DWORD kMaxWriteDeadlineMs = 1000;

  CSerialPort() = default;
  ~CSerialPort();
  CSerialPort(const CSerialPort&) = delete;
  CSerialPort& operator=(const CSerialPort&) = delete;

  // The device name: the first "%d" is replaced by port - 1 (port 1 is "/dev/ttyS0"); a pattern
  // without "%d" names the device as it stands (an adapter's fixed name, or a pty in tests).
  void SetDevicePattern(std::string pattern) { m_pattern = std::move(pattern); }
  const std::string& GetDevicePattern() const { return m_pattern; }
  std::string DeviceName(DWORD port) const;

  // Opens the device of this port at the baud rate, raw 8N1. TRUE when already open. FALSE when
  // the device is missing, is held by another user, or refuses the settings (nothing stays open).
  BOOL Open(DWORD port, DWORD baud);
  void Close();
  bool IsOpen() const { return m_fd >= 0; }

  // One byte; TRUE when it was written before the deadline.
  BOOL WriteByte(BYTE value);
  // Writes n bytes against one deadline and returns how many were written (0 when closed).
  // The first failure after a success is logged; repeats are not.
  DWORD Write(const BYTE* data, DWORD n);

  void SetLogWriter(CLogWriter* log) { m_log = log; }  // not owned; may be null
  // The write deadline, at most kMaxWriteDeadlineMs (tests and tools use 0 to fill a stalled line).
  void SetWriteDeadline(DWORD ms) { m_deadlineMs = ms < kMaxWriteDeadlineMs ? ms : kMaxWriteDeadlineMs; }
  int GetHandle() const { return m_fd; }

 private:
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

  int m_fd = -1;
  std::string m_pattern = kDefaultDevicePattern;
  std::string m_device;  // the open device's name, for log lines
  DWORD m_deadlineMs = kMaxWriteDeadlineMs;
  bool m_failureLogged = false;  // set by the first failure of a run, cleared by a success
  CLogWriter* m_log = nullptr;
};

// termios2 helpers (a file of their own: the kernel's termios2 header clashes with <termios.h>).
// Sets raw 8N1 at any baud rate (standard rates by their code, others as BOTHER); false on error.
bool SetSerialRaw8N1(int fd, unsigned baud);
// What the device is set to, as the tests and ptzcli read it back.
struct SerialSettings {
  unsigned outputBaud = 0, inputBaud = 0;
  int dataBits = 0;
  bool parity = false, twoStopBits = false, raw = false;
};
bool GetSerialSettings(int fd, SerialSettings& out);
