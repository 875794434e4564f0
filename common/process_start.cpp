#include "process_start.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

// What the pipe carries: the started program's pid (-1 when the middle process could not fork),
// then, only when a step failed, the step and errno. One writer at a time, so the order holds.
struct ExecFailure {
  int32_t step;
  int32_t error;
};
enum : int32_t { STEP_FORK = 1, STEP_STDIN, STEP_CHDIR, STEP_EXEC };

void WriteAll(int fd, const void* data, size_t length) {
  const char* p = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t n = ::write(fd, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    length -= static_cast<size_t>(n);
  }
}

size_t ReadAll(int fd, void* data, size_t length) {
  char* p = static_cast<char*>(data);
  size_t got = 0;
  while (got < length) {
    const ssize_t n = ::read(fd, p + got, length - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

[[noreturn]] void FailChild(int fd, int32_t step, int error = errno) {
  const ExecFailure failure{step, error};
  WriteAll(fd, &failure, sizeof failure);
  _exit(127);
}

// In the grandchild, between fork and exec: async-signal-safe calls only.
[[noreturn]] void ExecChild(int reportFd, char* const* argv, const char* workingDir, long maxFd) {
  const int32_t self = ::getpid();
  WriteAll(reportFd, &self, sizeof self);
  sigset_t none;
  sigemptyset(&none);
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(sig, &dfl, nullptr);  // fails harmlessly for SIGKILL, SIGSTOP and unused numbers
  }
  sigprocmask(SIG_SETMASK, &none, nullptr);

  // The report pipe moves to descriptor 3 (close-on-exec), everything above it goes.
  if (reportFd != 3) {
    if (::dup3(reportFd, 3, O_CLOEXEC) < 0) _exit(127);
    reportFd = 3;
  }
  if (::syscall(SYS_close_range, 4u, ~0u, 0u) != 0) {
    for (long fd = 4; fd < maxFd; ++fd) ::close(static_cast<int>(fd));
  }
  const int null = ::open("/dev/null", O_RDONLY);
  if (null < 0 || ::dup2(null, 0) < 0) FailChild(reportFd, STEP_STDIN);
  if (null > 3) ::close(null);
  if (workingDir && ::chdir(workingDir) != 0) FailChild(reportFd, STEP_CHDIR);
  ::execve(argv[0], argv, environ);
  FailChild(reportFd, STEP_EXEC);
}

const char* StepName(int32_t step) {
  switch (step) {
    case STEP_FORK: return "fork";
    case STEP_STDIN: return "standard input";
    case STEP_CHDIR: return "working folder";
    default: return "exec";
  }
}

}  // namespace

bool StartProcess(const std::vector<std::string>& argv, const ProcessStartOptions& options, pid_t* pid,
                  std::string* error, int* errorNumber, pid_t* session) {
  auto fail = [&](const std::string& why, int number = 0) {
    if (error) *error = why;
    if (errorNumber) *errorNumber = number;
    return false;
  };
  if (argv.empty() || argv[0].empty()) return fail("no program", ENOENT);
  // Everything the child needs is prepared before the fork.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const char* workingDir = options.workingDir.empty() ? nullptr : options.workingDir.c_str();
  long maxFd = ::sysconf(_SC_OPEN_MAX);
  if (maxFd < 0 || maxFd > 65536) maxFd = 65536;

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    const int e = errno;
    return fail(std::string("pipe: ") + std::strerror(e), e);
  }
  const pid_t middle = ::fork();
  if (middle < 0) {
    const int e = errno;
    ::close(report[0]);
    ::close(report[1]);
    return fail(std::string("fork: ") + std::strerror(e), e);
  }
  if (middle == 0) {
    ::close(report[0]);
    ::setsid();  // the started program outlives this one and leaves its terminal's signals alone
    const pid_t child = ::fork();
    if (child < 0) {
      const int forkError = errno;
      const int32_t noPid = -1;
      WriteAll(report[1], &noPid, sizeof noPid);
      FailChild(report[1], STEP_FORK, forkError);
    }
    if (child == 0) ExecChild(report[1], args.data(), workingDir, maxFd);
    _exit(0);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  int32_t childPid = 0;
  const size_t gotPid = ReadAll(report[0], &childPid, sizeof childPid);
  ExecFailure failure{};
  size_t gotFailure = 0;
  if (gotPid == sizeof childPid) gotFailure = ReadAll(report[0], &failure, sizeof failure);
  ::close(report[0]);
  if (gotPid != sizeof childPid) return fail(std::string("the starter process of ") + argv[0] + " failed", EAGAIN);
  if (gotFailure == sizeof failure) {
    return fail(std::string(StepName(failure.step)) + " of " + argv[0] + ": " + std::strerror(failure.error),
                failure.error);
  }
  if (pid) *pid = childPid;
  // The middle process made the session and is gone: the session's id is its process id.
  if (session) *session = middle;
  return true;
}

namespace {

// One look at every process: true when one of the session has not ended. The session's ended ones
// (zombies until whoever took them over collects them, which may take a while), and any process
// gone between the listing and its reading, go into `ended`.
bool ScanSession(pid_t session, std::vector<long>& ended) {
  DIR* proc = ::opendir("/proc");
  if (!proc) return false;
  bool found = false;
  while (dirent* e = ::readdir(proc)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%s/stat", e->d_name);
    // A process gone between the listing and its reading may have been one of the session's
    // (a launcher collected at once after handing over): it counts as ended.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      ended.push_back(std::atol(e->d_name));
      continue;
    }
    char stat[512];
    const ssize_t n = ::read(fd, stat, sizeof stat - 1);
    ::close(fd);
    if (n <= 0) {
      ended.push_back(std::atol(e->d_name));
      continue;
    }
    stat[n] = '\0';
    // "pid (comm) state ppid pgrp session ...": comm may hold anything, so the fields after it are
    // found from its last ')'.
    const char* end = std::strrchr(stat, ')');
    char state = 0;
    long parent = 0, group = 0, sid = 0;
    if (!end || std::sscanf(end + 1, " %c %ld %ld %ld", &state, &parent, &group, &sid) != 4 || sid != session) continue;
    if (state != 'Z' && state != 'X') {
      found = true;
      break;
    }
    ended.push_back(std::atol(e->d_name));
  }
  ::closedir(proc);
  return found;
}

}  // namespace

bool SessionRuns(pid_t session) {
  if (session <= 0) return false;
  // Our session's leader has ended; a process of that id leads another session.
  if (::kill(session, 0) == 0 || errno == EPERM) return false;
  // The folder's list is read in batches, the processes' states after: a process that started
  // another and then ended while the list was read shows as ended, or not at all, without the one
  // it started. So a look that found a process newly ended or gone is made again.
  std::vector<long> ended;
  for (int look = 0; look < 8; ++look) {
    std::vector<long> now;
    if (ScanSession(session, now)) return true;
    std::sort(now.begin(), now.end());
    if (std::includes(ended.begin(), ended.end(), now.begin(), now.end())) return false;
    ended = std::move(now);
  }
  return false;
}
