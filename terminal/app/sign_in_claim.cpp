#include "sign_in_claim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "paths.h"

CSignInClaim::Result CSignInClaim::Claim(const std::string& folder, const std::string& user) {
  std::string base = folder;
  if (!base.empty() && base.back() != '/') base += '/';
  const std::string path = base + ".confdesk-" + SafeFileName(user) + ".lock";
  if (m_fd >= 0 && path == m_path) return Claimed;
  Release();
  m_holder = 0;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    m_error = path + ": " + std::strerror(errno);
    return Failed;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    m_error = path + " is not this user's file";
    return Failed;
  }
  int r;
  do {
    r = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK) {
      char text[24] = {};
      const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
      if (n > 0) m_holder = static_cast<pid_t>(std::strtol(text, nullptr, 10));
      m_error.clear();
    } else {
      m_error = path + ": " + std::strerror(error);
    }
    ::close(fd);
    return error == EWOULDBLOCK ? HeldElsewhere : Failed;
  }
  // The holder's id, for the terminal that finds the claim taken.
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
    m_error = path + ": the process id was not written";
  m_fd = fd;
  m_path = path;
  return Claimed;
}

void CSignInClaim::Release() {
  if (m_fd < 0) return;
  ::close(m_fd);  // drops the lock; the file stays for the next claim
  m_fd = -1;
  m_path.clear();
}
