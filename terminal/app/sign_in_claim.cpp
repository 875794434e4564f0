#include "sign_in_claim.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "lock_file.h"
#include "paths.h"

CSignInClaim::Result CSignInClaim::Claim(const std::string& folder, const std::string& user) {
  std::string base = folder;
  if (!base.empty() && base.back() != '/') base += '/';
  const std::string path = base + ".confdesk-" + SafeFileName(user) + ".lock";
  if (m_fd >= 0 && path == m_path) return Claimed;
  Release();
  m_holder = 0;
  int fd = -1;
  m_error.clear();
  switch (LockFileExclusive(path, &fd, &m_error)) {
    case LockFileResult::Held:
      break;
    case LockFileResult::Busy: {
      // The holder wrote its id into the file.
      const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      char text[24] = {};
      if (file >= 0) {
        if (::read(file, text, sizeof text - 1) > 0) m_holder = static_cast<pid_t>(std::strtol(text, nullptr, 10));
        ::close(file);
      }
      return HeldElsewhere;
    }
    case LockFileResult::Failed:
      return Failed;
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
