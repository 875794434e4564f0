// Ending the terminal: only "<folder>/<name>" of this user ends, SIGKILL after the bounded wait,
// never this process.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kill_process.h"
#include "upgrade_test_support.h"

// Starts real child processes from copies of system binaries and checks which of them
// KillProcessByName ends, and by which signal. The copies go into scratch folders, Spawn starts
// them, and WaitExec holds the test until /proc shows the copy as the running image, since before
// that the child has no such path to be found by. Each test then reaps its children with waitpid,
// whose status names the signal that ended them.
extern char** environ;

namespace {

using upgradetest::ReadFile;
using upgradetest::WriteFile;

pid_t Spawn(const std::string& program, std::vector<std::string> args, int stdinFd = -1) {
  // argv[0] and the rest point into strings that live until posix_spawn returns; args is taken by
  // value so its buffers are writable.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
  pid_t pid = -1;
  // posix_spawn returns an error number; it is folded into -1 so callers can test for a pid above
  // 0.
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits until the child's executable is the copy (posix_spawn returns before exec completes).
void WaitExec(pid_t pid, const std::string& exe) {
  char link[64];
  snprintf(link, sizeof(link), "/proc/%d/exe", pid);
  char resolved[4096];
  // The /proc link holds a resolved path, so a scratch folder reached through a symlink would
  // never match unresolved.
  const std::string wanted = realpath(exe.c_str(), resolved) ? resolved : exe;
  for (int i = 0; i < 2000; ++i) {
    char target[4096];
    const ssize_t n = readlink(link, target, sizeof(target));
    // readlink adds no terminator, so the text is built from the returned length.
    if (n > 0 && std::string(target, static_cast<size_t>(n)) == wanted) return;
    usleep(1000);
  }
}

TEST(KillProcessByName, EndsOnlyTheProgramOfTheFolder) {
  CScratchFolder folder{"upgrade-test"}, elsewhere{"upgrade-test"};
  const std::string sleep = ReadFile("/bin/sleep");
  ASSERT_TRUE(WriteFile(folder.Path("confdesk"), sleep, 0755));
  ASSERT_TRUE(WriteFile(folder.Path("lobby"), sleep, 0755));
  ASSERT_TRUE(WriteFile(elsewhere.Path("confdesk"), sleep, 0755));
  const pid_t target = Spawn(folder.Path("confdesk"), {"60"});
  const pid_t other = Spawn(folder.Path("lobby"), {"60"});
  const pid_t namesake = Spawn(elsewhere.Path("confdesk"), {"60"});
  ASSERT_GT(target, 0);
  ASSERT_GT(other, 0);
  ASSERT_GT(namesake, 0);
  WaitExec(target, folder.Path("confdesk"));
  WaitExec(other, folder.Path("lobby"));
  WaitExec(namesake, elsewhere.Path("confdesk"));
  EXPECT_EQ(KillProcessByName(folder.Dir(), "confdesk", {2000, 1000}), 1);
  int status = 0;
  // The child is still there to be reaped: KillProcessByName ends it but leaves its exit status to
  // the parent.
  ASSERT_EQ(waitpid(target, &status, 0), target);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  // With WNOHANG, 0 means the child exists and has not ended; an ended one would return its pid.
  EXPECT_EQ(waitpid(other, nullptr, WNOHANG), 0);
  EXPECT_EQ(waitpid(namesake, nullptr, WNOHANG), 0);
  for (pid_t pid : {other, namesake}) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

TEST(KillProcessByName, ProgramIgnoringSigtermGetsSigkill) {
  CScratchFolder folder{"upgrade-test"};
  ASSERT_TRUE(WriteFile(folder.Path("confdesk"), ReadFile("/bin/sh"), 0755));
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  // "read" is built in: the shell stays one process, waiting on a pipe nobody writes.
  const pid_t pid = Spawn(folder.Path("confdesk"), {"-c", "trap '' TERM; read line"}, pipeFds[0]);
  ASSERT_GT(pid, 0);
  WaitExec(pid, folder.Path("confdesk"));
  // The trap must be in place before the signal: wait until the shell reads its input.
  for (int i = 0; i < 2000; ++i) {
    const std::string path = "/proc/" + std::to_string(pid) + "/syscall";
    const std::string text = ReadFile(path);
    // rfind from position 0 is a prefix test: the file starts with the number of the system call
    // the process is blocked in.
    if (text.rfind("0 ", 0) == 0) break;  // blocked in read(2)
    usleep(1000);
  }
  // The ignored SIGTERM has no effect, so the call still counts one ended process, but only after
  // going on to SIGKILL.
  EXPECT_EQ(KillProcessByName(folder.Dir(), "confdesk", {100, 1000}), 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  close(pipeFds[0]);
  close(pipeFds[1]);
}

}  // namespace
