// A pty pair standing in for a serial adapter: the controller opens the slave by name and the test
// reads what reached the line from the master.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "serial_port.h"

namespace camtest {

using Bytes = std::vector<unsigned char>;

constexpr unsigned char kSentinel = 0xEE;  // no frame of the three protocols holds it

class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(master_, 0);
    EXPECT_EQ(grantpt(master_), 0);
    EXPECT_EQ(unlockpt(master_), 0);
    const char* name = ptsname(master_);
    slave_ = name ? name : "";
  }
  ~Pty() {
    if (master_ >= 0) close(master_);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  const std::string& SlaveName() const { return slave_; }
  int Master() const { return master_; }

  // Reads until `count` bytes arrived or two seconds passed.
  Bytes Read(size_t count) {
    Bytes out;
    while (out.size() < count) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 2000) <= 0) break;
      unsigned char buffer[256];
      const ssize_t n = read(master_, buffer, std::min(sizeof buffer, count - out.size()));
      if (n <= 0) break;
      out.insert(out.end(), buffer, buffer + n);
    }
    return out;
  }

  // Everything the port wrote so far: a sentinel byte follows it on the line, and the bytes before
  // the sentinel are returned.
  Bytes Drain(CSerialPort& port) {
    EXPECT_EQ(port.WriteByte(kSentinel), TRUE);
    Bytes out;
    for (;;) {
      Bytes b = Read(1);
      if (b.empty()) {
        ADD_FAILURE() << "the sentinel did not arrive";
        return out;
      }
      if (b[0] == kSentinel) return out;
      out.push_back(b[0]);
    }
  }

 private:
  int master_ = -1;
  std::string slave_;
};

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace camtest
