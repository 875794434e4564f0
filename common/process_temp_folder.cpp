#include "process_temp_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <thread>
#include <vector>

#include "log_writer.h"
#include "paths.h"
#include "unique_fd.h"

namespace {

constexpr const char kLockName[] = ".lock";
// How long a claim or a release waits for another process's claim or clean-up of Temp; a release
// that does not get the lock in time still removes its own folder.
constexpr int kClaimWaitMs = 5000;
constexpr int kReleaseWaitMs = 1000;
constexpr int kLockRetryMs = 10;

std::mutex g_currentLock;  // guards g_current
std::string g_current;

// Takes an exclusive flock on fd within waitMs. A file system without flock counts as locked: the
// clean-up then runs without it, as it would for one process alone.
bool LockWithin(int fd, int waitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kLockRetryMs));
  }
}

// Removes the entry `name` of the folder open as dirFd with everything below it; symbolic links
// are removed as links, never followed.
void RemoveEntry(int dirFd, const char* name) {
  struct stat st {};
  if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    unlinkat(dirFd, name, 0);
    return;
  }
  const int child = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (child >= 0) {
    if (DIR* dir = fdopendir(child)) {
      std::vector<std::string> names;
      while (dirent* e = readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
      for (const std::string& n : names) RemoveEntry(dirfd(dir), n.c_str());
      closedir(dir);
    } else {
      close(child);
    }
  }
  unlinkat(dirFd, name, AT_REMOVEDIR);
}

void SetCurrent(const std::string& folder) {
  std::lock_guard<std::mutex> hold(g_currentLock);
  g_current = folder;
}

}  // namespace

std::string GetProcessTempFolder() {
  std::lock_guard<std::mutex> hold(g_currentLock);
  return g_current;
}

void CProcessTempFolder::Log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  (m_log ? *m_log : StandardErrorLog()).WriteV(format, args);
  va_end(args);
}

int CProcessTempFolder::RemoveLeftovers(int tempFd) {
  const int listFd = dup(tempFd);
  DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
  if (!dir) {
    if (listFd >= 0) close(listFd);
    return 0;
  }
  std::vector<std::string> ended, loose;
  int live = 0;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == ".." || name == m_name) continue;
    struct stat st {};
    if (fstatat(tempFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    CUniqueFd lock;
    if (S_ISDIR(st.st_mode))
      lock.Reset(openat(tempFd, (name + "/" + kLockName).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!lock.IsOpen()) {
      loose.push_back(name);
    } else if (flock(lock.Get(), LOCK_EX | LOCK_NB) == 0) {
      ended.push_back(name);  // nobody holds it: its process has ended
    } else {
      ++live;
    }
  }
  closedir(dir);
  for (const std::string& name : ended) RemoveEntry(tempFd, name.c_str());
  if (live == 0)
    for (const std::string& name : loose) RemoveEntry(tempFd, name.c_str());
  if (!ended.empty() || (live == 0 && !loose.empty()))
    Log("Temp: removed %zu folders of ended runs and %zu other entries", ended.size(), live == 0 ? loose.size() : 0);
  return live;
}

bool CProcessTempFolder::Claim(const std::string& temp, CLogWriter* log) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_log = log;
  if (!m_name.empty()) return true;
  m_temp = temp;
  if (m_temp.empty() || m_temp.back() != '/') m_temp += '/';
  CreateFolderTree(m_temp.c_str());
  CUniqueFd tempFd(open(m_temp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!tempFd.IsOpen()) {
    Log("Temp: cannot open %s: %s", m_temp.c_str(), std::strerror(errno));
    return false;
  }
  // Without the lock another process may be claiming: nothing of anybody else's is touched then.
  if (LockWithin(tempFd.Get(), kClaimWaitMs))
    RemoveLeftovers(tempFd.Get());
  else
    Log("Temp: %s stayed locked; what ended runs left stays there", m_temp.c_str());
  // Another system's process with the same number (a container sharing the home) keeps its folder.
  const std::string base = GetProgramName() + "-" + std::to_string(getpid());
  for (int attempt = 0; attempt < 100 && m_name.empty(); ++attempt) {
    const std::string name = attempt == 0 ? base : base + "-" + std::to_string(attempt);
    if (mkdirat(tempFd.Get(), name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      Log("Temp: cannot make %s%s: %s", m_temp.c_str(), name.c_str(), std::strerror(errno));
      return false;
    }
    const int lock = openat(tempFd.Get(), (name + "/" + kLockName).c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) {
      Log("Temp: cannot lock %s%s: %s", m_temp.c_str(), name.c_str(), std::strerror(errno));
      if (lock >= 0) close(lock);
      RemoveEntry(tempFd.Get(), name.c_str());
      return false;
    }
    m_lockFd = lock;
    m_name = name;
  }
  if (m_name.empty()) return false;
  SetCurrent(m_temp + m_name + "/");
  return true;
}

void CProcessTempFolder::Release() {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_name.empty()) return;
  SetCurrent("");
  CUniqueFd tempFd(open(m_temp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const bool locked = tempFd.IsOpen() && LockWithin(tempFd.Get(), kReleaseWaitMs);
  if (tempFd.IsOpen()) RemoveEntry(tempFd.Get(), m_name.c_str());
  close(m_lockFd);
  m_lockFd = -1;
  m_name.clear();
  if (locked) RemoveLeftovers(tempFd.Get());
}

std::string CProcessTempFolder::Path() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_name.empty() ? std::string() : m_temp + m_name + "/";
}
