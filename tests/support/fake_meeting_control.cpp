// The fake meeting's control socket: one thread polls the listening socket and every connected
// client, reads JSON lines and answers each with one line.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "fake_meeting.h"

namespace fakemeeting {

namespace {

// Longer lines are answered with an error and dropped.
constexpr size_t kMaxLine = 200000;

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
    // would end the process. send may take only part of the text, so the loop goes on from done.
    const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

}  // namespace

CControlSocket::~CControlSocket() { Stop(); }

bool CControlSocket::Start(const std::string& path, CFakeMeeting& meeting, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = path + ": " + why;
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    return false;
  };
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // The size must stay below that of sun_path because the memcpy below also copies the NUL: with
  // 108 bytes on Linux, the longest path is 107.
  if (path.empty() || path.size() >= sizeof a.sun_path) return fail("not a usable socket path");
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  struct stat st {};
  // lstat looks at the path itself, so a symbolic link to a socket is refused as not being a
  // socket.
  if (::lstat(path.c_str(), &st) == 0) {
    // A socket left by an earlier run of ours is replaced; anything else stays.
    if (!S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) return fail("exists and is not our socket");
    ::unlink(path.c_str());
  }
  m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_fd < 0) return fail(std::strerror(errno));
  // The socket file is created 0600: the umask covers the moment between bind and chmod.
  const mode_t old = ::umask(0177);
  // bind makes the file with 0777 & ~0177 = 0600. The umask belongs to the whole process, so it is
  // put back before the result is even looked at.
  const int bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::umask(old);
  if (bound != 0) return fail(std::strerror(errno));
  if (::chmod(path.c_str(), 0600) != 0 || ::listen(m_fd, 8) != 0) {
    // The text is taken first, since unlink and the close in fail may change errno.
    const std::string why = std::strerror(errno);
    ::unlink(path.c_str());
    return fail(why);
  }
  if (::pipe2(m_wake, O_CLOEXEC) != 0) {
    ::unlink(path.c_str());
    return fail(std::strerror(errno));
  }
  // Run reads m_meeting, so it is set before the thread starts. Only the pointer is kept: the
  // meeting must outlive this thread.
  m_path = path;
  m_meeting = &meeting;
  m_thread = std::thread([this] { Run(); });
  return true;
}

// The byte in the pipe wakes poll, and the join comes before the closes so that Run never polls a
// closed descriptor. A second call finds nothing to do, and after a failed Start m_fd is -1, so no
// file is removed.
void CControlSocket::Stop() {
  if (m_thread.joinable()) {
    (void)!::write(m_wake[1], "x", 1);
    m_thread.join();
  }
  for (int& fd : m_wake) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
    ::unlink(m_path.c_str());
  }
}

void CControlSocket::Run() {
  struct Conn {
    int fd;
    std::string pending;
  };
  std::vector<Conn> conns;
  bool running = true;
  while (running && !m_killed) {
    // Rebuilt each round: slot 0 is the wake pipe, slot 1 the listener, and client k is in slot k
    // + 2.
    std::vector<pollfd> fds = {{m_wake[0], POLLIN, 0}, {m_fd, POLLIN, 0}};
    for (const auto& c : conns) fds.push_back({c.fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) break;
    if (fds[1].revents & POLLIN) {
      const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
      // Appended at the end, so the slots polled this round still match their clients; the new one
      // is polled from the next round.
      if (fd >= 0) conns.push_back({fd, {}});
    }
    std::vector<int> closed;
    for (size_t i = 2; i < fds.size(); ++i) {
      // Hang-ups and errors count too: recv then returns 0 or less and the client is closed.
      if (!fds[i].revents) continue;
      Conn& c = conns[i - 2];
      char buffer[4096];
      const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        closed.push_back(c.fd);
        continue;
      }
      c.pending.append(buffer, size_t(n));
      size_t end;
      // One read may hold several lines or part of one: "a\r\nb\nc" answers a and b and leaves c
      // pending.
      while ((end = c.pending.find('\n')) != std::string::npos) {
        std::string line = c.pending.substr(0, end);
        c.pending.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const std::string reply = m_meeting->HandleControl(line);
        if (m_meeting->Killed()) m_killed = true;  // before the reply, which the asker may act on
        WriteAll(c.fd, reply + "\n");
        if (m_killed) {
          running = false;
          break;
        }
      }
      // Only the unfinished rest is measured, so many short lines in one read do not add up.
      if (c.pending.size() > kMaxLine) {
        WriteAll(c.fd, "{\"ok\":false,\"error\":\"line too long\"}\n");
        closed.push_back(c.fd);
      }
    }
    // Erasing waits until here because it would shift the indexes used in the loop above.
    for (int fd : closed) {
      for (auto it = conns.begin(); it != conns.end(); ++it) {
        if (it->fd == fd) {
          ::close(fd);
          conns.erase(it);
          break;
        }
      }
    }
  }
  for (const auto& c : conns) ::close(c.fd);
}

}  // namespace fakemeeting
