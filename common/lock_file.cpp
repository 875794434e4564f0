#include "lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

LockFileResult LockFileExclusive(const std::string& path, int* fd, std::string* error) {
  *fd = -1;
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return LockFileResult::Failed;
  };
  const int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (file < 0) return fail(path + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(file, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(file);
    return fail(path + " is not this user's file");
  }
  int r;
  do {
    r = ::flock(file, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    const int reason = errno;
    ::close(file);
    if (reason == EWOULDBLOCK) return LockFileResult::Busy;
    return fail(path + ": " + std::strerror(reason));
  }
  *fd = file;
  return LockFileResult::Held;
}
