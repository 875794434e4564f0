#include "lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Opens `path` (created 0600 when `create`) as this user's regular file; -1 with the reason in
// *error, and errno kept, when it cannot.
int OpenOwnFile(const std::string& path, bool create, std::string* error) {
  const int file = ::open(path.c_str(), (create ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (file < 0) {
    const int reason = errno;
    if (error) *error = path + ": " + std::strerror(reason);
    errno = reason;
    return -1;
  }
  struct stat st {};
  if (::fstat(file, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(file);
    if (error) *error = path + " is not this user's file";
    errno = EPERM;
    return -1;
  }
  return file;
}

// The whole file, from its first byte to any end it may grow to.
struct flock WholeFile(short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = 0;
  range.l_pid = 0;  // open-file locks ask for 0 here
  return range;
}

}  // namespace

LockFileResult LockFileExclusive(const std::string& path, int* fd, std::string* error) {
  *fd = -1;
  const int file = OpenOwnFile(path, true, error);
  if (file < 0) return LockFileResult::Failed;
  int r;
  do {
    r = ::flock(file, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    const int reason = errno;
    ::close(file);
    if (reason == EWOULDBLOCK) return LockFileResult::Busy;
    if (error) *error = path + ": " + std::strerror(reason);
    return LockFileResult::Failed;
  }
  *fd = file;
  return LockFileResult::Held;
}

LockFileResult LockFileShared(const std::string& path, int* fd, std::string* error) {
  *fd = -1;
  const int file = OpenOwnFile(path, true, error);
  if (file < 0) return LockFileResult::Failed;
  struct flock range = WholeFile(F_RDLCK);
  int r;
  do {
    r = ::fcntl(file, F_OFD_SETLK, &range);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    const int reason = errno;
    ::close(file);
    // Nobody takes a write lock on such a file; one that does keeps the copies out while it holds it.
    if (reason == EAGAIN || reason == EACCES) return LockFileResult::Busy;
    if (error) *error = path + ": " + std::strerror(reason);
    return LockFileResult::Failed;
  }
  *fd = file;
  return LockFileResult::Held;
}

bool LockFileSharedHeld(const std::string& path, std::string* error) {
  const int file = OpenOwnFile(path, false, error);
  if (file < 0) {
    if (errno == ENOENT && error) error->clear();  // never made: nobody holds it
    return false;
  }
  // The lock a writer would take conflicts with every reader's: the kernel names one, or none.
  struct flock range = WholeFile(F_WRLCK);
  const bool asked = ::fcntl(file, F_OFD_GETLK, &range) == 0;
  const int reason = errno;
  ::close(file);
  if (!asked) {
    if (error) *error = path + ": " + std::strerror(reason);
    return false;
  }
  return range.l_type != F_UNLCK;
}
