/*
 * Finds a program, runs it in a process group of its own and waits for it with a time limit and a
 * stop flag. m_pid ties the methods together: Start sets it, Wait clears it once the child is
 * reaped, and a positive value means a child still to be collected. Kill only sends signals, so
 * Wait or the destructor must still reap the child.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace {

// How often a waiting caller looks at the child, the clock and the stop flag.
constexpr auto kPollInterval = std::chrono::milliseconds(10);

bool Executable(const std::string& path) {
  // A directory can pass the X_OK test too, hence the regular file check.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string FindProgram(const std::string& program) {
  if (program.empty()) return {};
  if (program.find('/') != std::string::npos) return Executable(program) ? program : std::string();
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    // Empty and relative entries are skipped, so they never lead to the working directory: of
    // /usr/bin::tools only /usr/bin is tried.
    if (!dir.empty() && dir[0] == '/' && Executable(dir + "/" + program)) return dir + "/" + program;
    start = end + 1;
  }
  return {};
}

CChildProcess::~CChildProcess() {
  if (m_pid > 0) {
    Kill();
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

bool CChildProcess::Start(const std::vector<std::string>& argv, std::string* error, bool quietOutput) {
  if (m_pid > 0 || argv.empty()) {
    if (error) *error = "no program to start";
    return false;
  }
  const std::string program = FindProgram(argv[0]);
  if (program.empty()) {
    if (error) *error = "program not found: " + argv[0];
    return false;
  }
  std::vector<char*> args;
  // The child sees argv[0] as the caller gave it, not the resolved path.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (quietOutput) posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_init(&attr);
  // A group of its own (pgid = its pid), and default signal handling whatever the caller blocks.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself instead of setting errno.
  if (rc != 0) {
    if (error) *error = "cannot start " + program + ": " + std::strerror(rc);
    return false;
  }
  m_pid = pid;
  m_code = 0;
  return true;
}

void CChildProcess::Kill() {
  // With m_pid at -1 the second call would be kill(-1), which signals every process the caller may
  // signal.
  if (m_pid <= 0) return;
  // The group first (the child and what it started), then the child itself in case it left it.
  ::kill(-m_pid, SIGKILL);
  ::kill(m_pid, SIGKILL);
}

CChildProcess::Outcome CChildProcess::Wait(uint32_t timeoutMs, const std::atomic<bool>* stop) {
  if (m_pid <= 0) return Outcome::NotStarted;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  Outcome outcome = Outcome::Exited;
  // The child is looked at before the flag and the clock, so one that has already ended reports
  // its own exit even past the deadline. A timeoutMs of 0 means no limit.
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) {
      // Whatever the child left running in its group goes with it.
      ::kill(-m_pid, SIGKILL);
      m_pid = -1;
      // After a kill for stop or timeout that reason wins over the signal status, and m_code stays
      // 0 from Start.
      if (outcome != Outcome::Exited) return outcome;
      if (WIFEXITED(status)) {
        m_code = WEXITSTATUS(status);
        return Outcome::Exited;
      }
      m_code = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
      return Outcome::Signalled;
    }
    // The child can no longer be waited for, so its pid is forgotten and not signalled later.
    if (r < 0 && errno != EINTR) {
      m_pid = -1;
      return Outcome::NotStarted;
    }
    // The kill is sent once; the loop then goes on until waitpid has reaped the child.
    if (outcome == Outcome::Exited) {
      if (stop && stop->load()) {
        outcome = Outcome::Stopped;
        Kill();
      } else if (timeoutMs != 0 && std::chrono::steady_clock::now() >= deadline) {
        outcome = Outcome::TimedOut;
        Kill();
      }
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}
