/*
 * Passes fixed-size datagrams between processes of one user, each receiver being addressed by a
 * path built from its program name and pid. A sender uses a fresh socket for each message. The
 * receiver's Open binds the path and starts a thread that loops in Receive until Close writes to
 * the wake pipe. The thread uses the members without a lock: Open fills them before the start, and
 * Close joins the thread before it resets them.
 */
#include "program_message.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "share_memory.h"
#include "wire_bytes.h"

namespace {

// Fails on an empty path, which is what GetProgramSocketPath returns without a folder, and on one
// that leaves no room for the final NUL. With Linux's 108-byte sun_path, 107 characters fit and
// 108 do not.
bool MakeAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

}  // namespace

void WriteProgramMessage(const ProgramMessage& m, uint8_t out[kProgramMessageSize]) {
  PutU32(out, 0, m.message);
  PutU32(out, 4, m.wParam);
  PutU32(out, 8, m.lParam);
}

bool ReadProgramMessage(const uint8_t* data, size_t length, ProgramMessage& m) {
  if (!data || length != kProgramMessageSize) return false;
  m.message = GetU32(data, 0);
  m.wParam = GetU32(data, 4);
  m.lParam = GetU32(data, 8);
  return true;
}

std::string GetProgramSocketPath(const std::string& program, uint32_t pid) {
  const std::string folder = CShareMemory::GetBlockFolder();
  if (folder.empty()) return {};
  return folder + "/" + program + "." + std::to_string(pid) + ".sock";
}

bool PostProgramMessage(const std::string& program, uint32_t pid, UINT message, uint32_t wParam, uint32_t lParam) {
  sockaddr_un address;
  if (pid == 0 || !MakeAddress(GetProgramSocketPath(program, pid), address)) return false;
  // The sending socket stays unbound, since the receiver judges the sender by its credentials and
  // not by an address.
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  uint8_t bytes[kProgramMessageSize];
  WriteProgramMessage({message, wParam, lParam}, bytes);
  const ssize_t n = ::sendto(fd, bytes, sizeof bytes, MSG_DONTWAIT | MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::close(fd);
  // A datagram is queued whole or not at all, so true means queued at the receiver, not yet
  // handled.
  return n == static_cast<ssize_t>(sizeof bytes);
}

bool IsLiveProgram(uint32_t pid, const std::string& name) {
  if (pid == 0 || pid > static_cast<uint32_t>(INT_MAX) || name.empty()) return false;
  const std::string proc = "/proc/" + std::to_string(pid);
  struct stat st {};
  if (::stat(proc.c_str(), &st) != 0 || st.st_uid != ::geteuid()) return false;
  // A zombie or another user's process has no readable executable link.
  char target[PATH_MAX + 1];
  const ssize_t n = ::readlink((proc + "/exe").c_str(), target, PATH_MAX);
  if (n <= 0) return false;
  std::string exe(target, static_cast<size_t>(n));
  const std::string deleted = " (deleted)";  // the file was replaced while it ran (an update)
  // For "/usr/bin/demo (deleted)" the 10-character suffix is cut, and "demo" is then compared with
  // the name.
  if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
    exe.resize(exe.size() - deleted.size());
  const size_t slash = exe.find_last_of('/');
  return exe.substr(slash == std::string::npos ? 0 : slash + 1) == name;
}

CProgramMessageReceiver::~CProgramMessageReceiver() { Close(); }

void CProgramMessageReceiver::Log(const char* format, ...) {
  if (!m_log) return;
  char text[CLogWriter::kMaxMessage + 1];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The finished text goes through "%s" so that a percent sign in a path is not taken as a format
  // again.
  m_log->Log(1, "%s", text);
}

bool CProgramMessageReceiver::Open(const std::string& program, std::vector<ProgramMessage> accepted,
                                   Handler handler, CLogWriter* log) {
  // The old thread must be gone before the log, the accepted list and the handler are replaced,
  // because it reads them.
  Close();
  m_log = log;
  const std::string path = GetProgramSocketPath(program, static_cast<uint32_t>(::getpid()));
  sockaddr_un address;
  if (program.empty() || program.find('/') != std::string::npos || !MakeAddress(path, address)) {
    Log("No message socket for %s: no private folder or the path is too long\n", program.c_str());
    return false;
  }
  // A socket left by a crashed process that had this pid.
  struct stat st {};
  // lstat judges a symbolic link as itself, so a link to a socket is refused here, not followed.
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) {
      Log("Message socket %s: a file that is not this user's socket is in the way\n", path.c_str());
      return false;
    }
    ::unlink(path.c_str());
  }
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  // Credentials are switched on before bind makes the socket reachable, so no datagram can be
  // queued without them.
  if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    Log("Message socket %s cannot be made: %s\n", path.c_str(), std::strerror(errno));
    if (fd >= 0) ::close(fd);
    return false;
  }
  // The folder is private already; the socket itself is the owner's alone as well.
  if (::chmod(path.c_str(), 0600) != 0 || ::pipe2(m_wake, O_CLOEXEC) != 0) {
    // The descriptor is not yet in m_fd, so Close would not release it; socket and file are undone
    // here. A failed pipe2 leaves m_wake at -1.
    Log("Message socket %s cannot be made private: %s\n", path.c_str(), std::strerror(errno));
    ::close(fd);
    ::unlink(path.c_str());
    return false;
  }
  // From here the members own the socket, the pipe and the path, and Close can undo a failed
  // thread start.
  m_fd = fd;
  m_path = path;
  m_accepted = std::move(accepted);
  m_handler = std::move(handler);
  if (!m_thread.Start()) {
    Log("Message thread for %s cannot start\n", path.c_str());
    Close();
    return false;
  }
  return true;
}

// The order matters: wake, join, then close. Closing first could leave the thread polling a
// descriptor number already reused elsewhere. On a receiver that was never opened, or is closed
// already, the -1 values and the empty path skip the write, the closes and the unlink.
void CProgramMessageReceiver::Close() {
  if (m_wake[1] >= 0) {
    const char c = 'q';
    (void)!::write(m_wake[1], &c, 1);
  }
  m_thread.Join();
  for (int* fd : {&m_fd, &m_wake[0], &m_wake[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  if (!m_path.empty()) ::unlink(m_path.c_str());
  m_path.clear();
  m_handler = nullptr;
}

DWORD CProgramMessageReceiver::Receive() {
  const uid_t ownUid = ::geteuid();
  for (;;) {
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      Log("Message socket %s: poll failed: %s\n", m_path.c_str(), std::strerror(errno));
      return 1;
    }
    // The wake pipe is looked at first, so waiting messages cannot delay a stop. Its byte is never
    // read.
    if (fds[1].revents) return 0;
    if (!(fds[0].revents & POLLIN)) continue;

    // One byte more than a message exposes oversized datagrams: 13 bytes arrive as n = 13 and fail
    // the length test, longer ones set MSG_TRUNC.
    uint8_t data[kProgramMessageSize + 1];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    iovec iov{data, sizeof data};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(m_fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0) continue;  // EAGAIN or EINTR: poll again
    const ucred* cred = nullptr;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len == CMSG_LEN(sizeof(ucred)))
        cred = reinterpret_cast<const ucred*>(CMSG_DATA(c));
      // Received descriptors already belong to this process and would leak if left open, even when
      // the message is dropped later.
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {  // descriptors nobody asked for
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
          int passed;
          std::memcpy(&passed, CMSG_DATA(c) + i * sizeof(int), sizeof passed);
          ::close(passed);
        }
      }
    }
    if (!cred || cred->uid != ownUid) {
      Log("Dropped a program message from uid %d (not this user)\n", cred ? static_cast<int>(cred->uid) : -1);
      continue;
    }
    ProgramMessage m;
    if ((msg.msg_flags & MSG_TRUNC) || !ReadProgramMessage(data, static_cast<size_t>(n), m)) {
      Log("Dropped a program message of %zd bytes from pid %d (12 expected)\n", n, static_cast<int>(cred->pid));
      continue;
    }
    bool known = false;
    // All three values must match: with {0x18, 1, 0} accepted, {0x18, 0, 0} is still dropped.
    for (const ProgramMessage& a : m_accepted) known = known || a == m;
    if (!known) {
      Log("Dropped program message 0x%X (%u, %u) from pid %d\n", m.message, m.wParam, m.lParam,
          static_cast<int>(cred->pid));
      continue;
    }
    if (m_handler) m_handler(m);
  }
}
