/*
 * Closes a descriptor when its owner takes another, and writes a buffer by advancing past each
 * partial write until nothing is left.
 */
#include "unique_fd.h"

#include <unistd.h>

#include <cerrno>

void CUniqueFd::Reset(int fd) {
  if (m_fd >= 0) close(m_fd);
  m_fd = fd;
}

bool WriteAll(int fd, const void* data, size_t length) {
  const char* p = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t n = write(fd, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}
