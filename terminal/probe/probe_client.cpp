/*
 * Sends one request line over a Unix socket and waits for one answer line. The deadline is fixed
 * at the start and shared by sending and receiving, both of which wait in WaitReady. Each way out
 * after the socket is made closes it, as the connection serves a single exchange.
 */
#include "probe_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// From the steady clock, so setting the system time moves no deadline.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Waits until fd is ready for `events` or the deadline passes.
bool WaitReady(int fd, short events, int64_t deadline) {
  // The time left is worked out anew each round, so signals that interrupt poll do not lengthen
  // the wait.
  for (;;) {
    const int64_t left = deadline - NowMs();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int r = poll(&p, 1, static_cast<int>(left));
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
}

bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

}  // namespace

bool AskProbe(const std::string& path, const std::string& request, int timeoutMs, std::string* answer,
              std::string* error) {
  if (answer) answer->clear();
  const int64_t deadline = NowMs() + timeoutMs;
  sockaddr_un addr{};
  // The length must stay below the array's size, because the copy below takes the terminating null
  // as well.
  if (path.empty() || path.size() >= sizeof addr.sun_path) return Fail(error, "socket path too long: " + path);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(error, std::string("no socket: ") + std::strerror(errno));
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // Kept before close, which may change errno.
    const int e = errno;
    close(fd);
    return Fail(error, "cannot connect to " + path + ": " + std::strerror(e));
  }
  std::string line = request;
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  line += '\n';
  for (size_t sent = 0; sent < line.size();) {
    // One send may take only part of the line, so the loop goes on from `sent`. MSG_NOSIGNAL makes
    // a closed peer an error instead of a SIGPIPE, and MSG_DONTWAIT leaves the waiting to
    // WaitReady, which knows the deadline.
    const ssize_t n = send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!WaitReady(fd, POLLOUT, deadline)) {
        close(fd);
        return Fail(error, "the probe takes no request within " + std::to_string(timeoutMs) + " ms");
      }
    } else {
      const int e = errno;
      close(fd);
      return Fail(error, std::string("send failed: ") + std::strerror(e));
    }
  }
  std::string received;
  size_t newline = std::string::npos;
  while (newline == std::string::npos) {
    if (!WaitReady(fd, POLLIN, deadline)) break;
    char buf[65536];
    const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) break;
    const size_t before = received.size();
    received.append(buf, static_cast<size_t>(n));
    // Only the new bytes are searched, as the earlier ones held no newline.
    newline = received.find('\n', before);
  }
  close(fd);
  if (newline == std::string::npos)
    return Fail(error, received.empty() ? "no answer from the probe" : "the probe's answer ended before its line did");
  if (answer) *answer = received.substr(0, newline);
  return true;
}
