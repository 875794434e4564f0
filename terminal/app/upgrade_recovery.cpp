/*
 * Detects an interrupted upgrade by its journal and runs selfupdate as a child process to repair
 * the folder. The child is polled until it ends or the deadline passes, and its outcome is then
 * checked twice: by exit status and by looking for the journal again. Every failure returns with a
 * detail text for the log.
 */
#include "upgrade_recovery.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "paths.h"

extern char** environ;

namespace {

constexpr const char* kRecoveryProgram = "selfupdate";
constexpr int kRecoveryWaitStepMs = 20;

}  // namespace

bool HasUnfinishedUpgrade(const std::string& programDir) {
  // lstat does not follow links, so a journal name that is a dangling symbolic link still counts
  // as present.
  struct stat st {};
  return lstat((programDir + kUpgradeJournalName).c_str(), &st) == 0;
}

UpgradeRecoveryResult RecoverUnfinishedUpgrade(const std::string& programDir, int timeoutMs) {
  UpgradeRecoveryResult result;
  if (!HasUnfinishedUpgrade(programDir)) return result;
  // Set in advance, so each early return below reports a failure and only has to fill in the
  // detail.
  result.state = UpgradeRecovery::Failed;
  std::string program = programDir + kRecoveryProgram;
  std::vector<char*> argv = {program.data(), const_cast<char*>("--recover"), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child gets an empty standard input, so it cannot consume a password line meant for the
  // terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself; errno is not the place to look.
  if (spawned != 0) {
    result.detail = program + " could not be started: " + std::strerror(spawned);
    return result;
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // With WNOHANG the result is 0 while the child runs; that and EINTR both go on to the deadline
    // test and another 20 ms sleep.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      result.detail = std::string("waiting for ") + program + " failed: " + std::strerror(errno);
      return result;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      // This wait blocks, but only until the killed child is reaped, so no zombie is left behind.
      waitpid(pid, &status, 0);
      result.detail = program + " --recover did not end within " + std::to_string(timeoutMs / 1000) + " s";
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kRecoveryWaitStepMs));
  }
  // A child ended by a signal is reported the way shells do it: SIGKILL (9) gives 137.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    result.detail = program + " --recover ended with status " +
                    std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return result;
  }
  if (HasUnfinishedUpgrade(programDir)) {
    result.detail = program + " --recover left the journal in place";
    return result;
  }
  result.state = UpgradeRecovery::Recovered;
  result.detail = "selfupdate put the program folder right";
  return result;
}
