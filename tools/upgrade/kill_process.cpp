/*
 * Ends processes by walking /proc and matching each numeric entry by owner and by the path its exe
 * link holds. A match is pinned with a pidfd, and the signals and waits that follow go through
 * that descriptor, not the id. An entry that fails a step before SIGTERM is sent, for example
 * because the process has just exited, is skipped and the walk goes on.
 */
#include "kill_process.h"

#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <string>

#include "upgrade_fs.h"

namespace {

std::string ExeOf(pid_t pid) {
  char link[64];
  snprintf(link, sizeof(link), "/proc/%d/exe", static_cast<int>(pid));
  char target[PATH_MAX];
  const ssize_t n = readlink(link, target, sizeof(target) - 1);
  if (n <= 0) return "";
  return std::string(target, static_cast<size_t>(n));
}

// A pidfd becomes readable when its process exits, so poll serves as a wait bounded in
// milliseconds, even for processes that are not children of this one.
bool Ended(int pidfd, int waitMs) {
  pollfd pfd{pidfd, POLLIN, 0};
  return poll(&pfd, 1, waitMs) > 0;
}

}  // namespace

int KillProcessByName(const std::string& programFolder, const std::string& name, const KillTimings& timings) {
  char resolved[PATH_MAX];
  if (name.empty() || name.find('/') != std::string::npos || !realpath(programFolder.c_str(), resolved)) return 0;
  // The exe link holds a resolved path, so a folder reached through a symbolic link would never
  // match without realpath.
  const std::string wanted = std::string(resolved) + "/" + name;
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  const pid_t self = getpid();
  const uid_t uid = getuid();
  int ended = 0;
  while (dirent* e = readdir(proc)) {
    char* end = nullptr;
    const long value = strtol(e->d_name, &end, 10);
    if (!end || *end != '\0' || value <= 0 || value == self) continue;
    const pid_t pid = static_cast<pid_t>(value);
    struct stat st;
    const std::string dir = std::string("/proc/") + e->d_name;
    if (stat(dir.c_str(), &st) != 0 || st.st_uid != uid) continue;
    if (ExeOf(pid) != wanted) continue;
    // The pidfd pins the process; checking the executable again after opening it makes sure the
    // descriptor names the process just looked at and not a successor with the same id.
    CUniqueFd pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    if (!pidfd.IsOpen() || ExeOf(pid) != wanted) continue;
    if (syscall(SYS_pidfd_send_signal, pidfd.Get(), SIGTERM, nullptr, 0) != 0) continue;
    if (!Ended(pidfd.Get(), timings.termWaitMs)) {
      syscall(SYS_pidfd_send_signal, pidfd.Get(), SIGKILL, nullptr, 0);
      Ended(pidfd.Get(), timings.killWaitMs);
    }
    ++ended;
  }
  closedir(proc);
  return ended;
}
