#include "share_memory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Only letters, digits, '.', '_' and '-' in a file name made from a mapping name.
std::string FileNameOf(const std::string& name) {
  std::string out;
  for (char c : name) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                 c == '_' || c == '-';
    out += plain ? c : '_';
  }
  if (out.empty() || out[0] == '.' || out[0] == '-') out.insert(out.begin(), '_');
  return out;
}

// A folder that is this user's alone.
bool PrivateFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

// A file of this user with mode 0600 exactly.
bool PrivateFile(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0600;
}

// Opens (creating when missing) a lock or presence file and checks it.
int OpenPrivate(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (!PrivateFile(fd)) {
    ::close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

int Flock(int fd, int operation) {
  int r;
  do {
    r = ::flock(fd, operation);
  } while (r != 0 && errno == EINTR);
  return r;
}

}  // namespace

std::string CShareMemory::GetBlockFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/' && PrivateFolder(runtime)) return runtime;
  std::string fallback = "/tmp/confdesk-" + std::to_string(::geteuid());
  ::mkdir(fallback.c_str(), 0700);
  return PrivateFolder(fallback) ? fallback : std::string();
}

CShareMemory::~CShareMemory() { Close(); }

bool CShareMemory::Fail(const std::string& reason) {
  m_error = reason;
  if (m_view) ::munmap(m_view, m_size);
  m_view = nullptr;
  for (int* fd : {&m_blockFd, &m_presenceFd, &m_lockFd}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  m_opened = false;
  m_existed = false;
  return false;
}

BOOL CShareMemory::Open(const char* name, DWORD size) { return OpenBlock(name, size, true); }

BOOL CShareMemory::OpenExisting(const char* name, DWORD size) { return OpenBlock(name, size, false); }

BOOL CShareMemory::OpenBlock(const char* name, DWORD size, bool mayCreate) {
  Close();
  if (!name || size == 0) return Fail("no name or size");
  m_name = name;
  m_mutexName = m_name + "Mutex";
  m_size = size;
  m_existed = false;
  const std::string folder = GetBlockFolder();
  if (folder.empty()) return Fail("no private folder for the shared block");
  const std::string base = folder + "/" + FileNameOf(m_name);
  m_path = base;
  m_lockFd = OpenPrivate(folder + "/" + FileNameOf(m_mutexName));
  if (m_lockFd < 0) return Fail("the lock file is missing or not private: " + std::string(std::strerror(errno)));
  if (Flock(m_lockFd, LOCK_EX) != 0) return Fail("cannot take the lock");

  // Under the mutex from here on.
  m_presenceFd = OpenPrivate(base + ".users");
  if (m_presenceFd < 0) {
    Flock(m_lockFd, LOCK_UN);
    return Fail("the presence file is not private: " + std::string(std::strerror(errno)));
  }
  // Nobody else holds the block when an exclusive lock on the presence file is free.
  const bool othersHold = Flock(m_presenceFd, LOCK_EX | LOCK_NB) != 0;
  Flock(m_presenceFd, LOCK_SH);

  m_blockFd = mayCreate ? ::open(m_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600) : -1;
  if (!mayCreate) errno = EEXIST;
  bool created = m_blockFd >= 0;
  if (!created) {
    if (errno != EEXIST) {
      Flock(m_lockFd, LOCK_UN);
      return Fail("cannot create the block: " + std::string(std::strerror(errno)));
    }
    m_blockFd = ::open(m_path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (m_blockFd < 0 && !mayCreate) {
      const std::string reason = std::strerror(errno);
      Flock(m_lockFd, LOCK_UN);
      return Fail("the block does not exist: " + reason);
    }
    struct stat st {};
    if (m_blockFd < 0 || !PrivateFile(m_blockFd) || ::fstat(m_blockFd, &st) != 0 ||
        st.st_size != static_cast<off_t>(size)) {
      Flock(m_lockFd, LOCK_UN);
      return Fail("the block file is not this user's private block of the right size");
    }
  } else if (::fchmod(m_blockFd, 0600) != 0 || ::ftruncate(m_blockFd, size) != 0) {
    ::unlink(m_path.c_str());
    Flock(m_lockFd, LOCK_UN);
    return Fail("cannot size the block");
  }
  void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, m_blockFd, 0);
  if (view == MAP_FAILED) {
    if (created) ::unlink(m_path.c_str());
    Flock(m_lockFd, LOCK_UN);
    return Fail("cannot map the block");
  }
  m_view = static_cast<BYTE*>(view);
  // A block that no running program holds was left by a crash: it counts as new, and its
  // sign-in data go.
  m_existed = !created && (othersHold || !mayCreate);
  if (!m_existed) std::memset(m_view, 0, size);
  m_opened = true;
  m_error.clear();
  Flock(m_lockFd, LOCK_UN);
  return TRUE;
}

void CShareMemory::Close() {
  if (!m_opened) return;
  Flock(m_lockFd, LOCK_EX);
  // The last one out (an exclusive lock on the presence file is free) zeroes and removes the block.
  if (Flock(m_presenceFd, LOCK_EX | LOCK_NB) == 0) {
    std::memset(m_view, 0, m_size);
    ::msync(m_view, m_size, MS_SYNC);
    ::unlink(m_path.c_str());
  }
  ::munmap(m_view, m_size);
  m_view = nullptr;
  ::close(m_blockFd);
  ::close(m_presenceFd);
  m_blockFd = m_presenceFd = -1;
  Flock(m_lockFd, LOCK_UN);
  ::close(m_lockFd);
  m_lockFd = -1;
  m_opened = false;
  m_existed = false;
}

bool CShareMemory::Lock() {
  if (!m_opened) return false;
  m_threadLock.lock();
  if (Flock(m_lockFd, LOCK_EX) == 0) return true;
  m_threadLock.unlock();
  return false;
}

bool CShareMemory::Lock(DWORD timeoutMs) {
  if (!m_opened) return false;
  // Neither flock nor every sanitizer's view of a timed mutex has a timed form here: try both
  // locks, and retry every few milliseconds until the deadline.
  constexpr long kRetryNs = 2'000'000;
  struct timespec start {};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  bool threadHeld = false;
  for (;;) {
    if (!threadHeld) threadHeld = m_threadLock.try_lock();
    if (threadHeld) {
      if (::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0) return true;
      if (errno != EWOULDBLOCK && errno != EINTR) break;
    }
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const long long elapsedMs = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1'000'000;
    if (elapsedMs >= timeoutMs) break;
    struct timespec pause {0, kRetryNs};
    ::nanosleep(&pause, nullptr);
  }
  if (threadHeld) m_threadLock.unlock();
  return false;
}

void CShareMemory::Unlock() {
  if (!m_opened) return;
  Flock(m_lockFd, LOCK_UN);
  m_threadLock.unlock();
}
