#include "terminal_run_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "lock_file.h"
#include "share_memory.h"

namespace {

// The process id's place in the file: right-aligned decimal digits and a line end.
constexpr int kPidWidth = 12;

}  // namespace

std::string GetTerminalRunLockPath() {
  const std::string folder = CShareMemory::GetBlockFolder();
  return folder.empty() ? std::string() : folder + "/" + kTerminalRunLockName;
}

bool CTerminalRunLock::Hold() {
  if (m_fd >= 0) return true;
  m_error.clear();
  const std::string path = GetTerminalRunLockPath();
  if (path.empty()) {
    m_error = "no private folder for the terminal's run lock";
    return false;
  }
  switch (LockFileShared(path, &m_fd, &m_error)) {
    case LockFileResult::Held: {
      // One write of a fixed width, so a reader sees the id before or after it, never a part.
      char id[kPidWidth + 1];
      std::snprintf(id, sizeof id, "%*d\n", kPidWidth - 1, static_cast<int>(::getpid()));
      if (::pwrite(m_fd, id, kPidWidth, 0) != kPidWidth) m_error = path + ": the process id was not written";
      return true;
    }
    case LockFileResult::Busy:
      m_error = path + " is locked against the terminals";
      return false;
    case LockFileResult::Failed:
      break;
  }
  return false;
}

void CTerminalRunLock::Release() {
  if (m_fd < 0) return;
  ::close(m_fd);  // lets go of the lock; the file stays for the next terminal
  m_fd = -1;
}

bool TerminalRunsForThisUser() {
  const std::string path = GetTerminalRunLockPath();
  return !path.empty() && LockFileSharedHeld(path);
}

pid_t LastTerminalOfThisUser() {
  const std::string path = GetTerminalRunLockPath();
  if (path.empty()) return 0;
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (file < 0) return 0;
  char text[kPidWidth + 1] = {};
  const ssize_t n = ::pread(file, text, kPidWidth, 0);
  ::close(file);
  if (n <= 0) return 0;
  const long pid = std::strtol(text, nullptr, 10);
  return pid > 0 && pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
}
