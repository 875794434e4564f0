// Raw 8N1 through termios2, which carries any baud rate (7200 and 14400 have no B-code).
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstddef>

#include "serial_port.h"

namespace {

struct RateCode {
  unsigned baud;
  unsigned code;
};
constexpr RateCode kRateCodes[] = {{1200, B1200},     {1800, B1800},     {2400, B2400},   {4800, B4800},
                                   {9600, B9600},     {19200, B19200},   {38400, B38400}, {57600, B57600},
                                   {115200, B115200}, {230400, B230400}};

}  // namespace

bool SetSerialRaw8N1(int fd, unsigned baud) {
  if (baud == 0) return false;
  struct termios2 t {};
  if (ioctl(fd, TCGETS2, &t) != 0) return false;
  // Raw: no input translation, no output processing, no line editing, echo or signals.
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // 8 data bits, no parity, one stop bit, no modem control, receiver on.
  t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= CS8 | CREAD | CLOCAL;
  unsigned code = BOTHER;
  for (const RateCode& r : kRateCodes)
    if (r.baud == baud) code = r.code;
  t.c_cflag |= code | (code << IBSHIFT);
  t.c_ispeed = baud;
  t.c_ospeed = baud;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  return ioctl(fd, TCSETS2, &t) == 0;
}

bool GetSerialSettings(int fd, SerialSettings& out) {
  struct termios2 t {};
  if (ioctl(fd, TCGETS2, &t) != 0) return false;
  out.outputBaud = t.c_ospeed;
  out.inputBaud = t.c_ispeed;
  switch (t.c_cflag & CSIZE) {
    case CS5: out.dataBits = 5; break;
    case CS6: out.dataBits = 6; break;
    case CS7: out.dataBits = 7; break;
    default: out.dataBits = 8; break;
  }
  out.parity = (t.c_cflag & PARENB) != 0;
  out.twoStopBits = (t.c_cflag & CSTOPB) != 0;
  out.raw = !(t.c_oflag & OPOST) && !(t.c_lflag & (ICANON | ECHO | ISIG)) &&
            !(t.c_iflag & (ICRNL | IXON | ISTRIP));
  return true;
}
