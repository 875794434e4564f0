#include "single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "share_memory.h"

CSingleInstance::Result CSingleInstance::Acquire(const std::string& name) {
  Release();
  const std::string folder = CShareMemory::GetBlockFolder();
  if (folder.empty()) {
    m_error = "no private folder for the instance lock";
    return Failed;
  }
  const std::string path = folder + "/" + name + ".lock";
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
    const bool busy = errno == EWOULDBLOCK;
    m_error = busy ? std::string() : path + ": " + std::strerror(errno);
    ::close(fd);
    return busy ? AlreadyRunning : Failed;
  }
  m_fd = fd;
  m_error.clear();
  return Acquired;
}

void CSingleInstance::Release() {
  if (m_fd < 0) return;
  ::close(m_fd);  // drops the lock
  m_fd = -1;
}
