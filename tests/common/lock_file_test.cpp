// The shared lock every running copy of a program holds: many hold it at once, another process
// sees it held while any holder runs, and free once the last has let go or ended, without ever
// taking it itself; a link or a missing file holds nothing.
#include "lock_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "test_fixtures.h"

namespace {

// A process that takes the shared lock on `path`, says so on a pipe and holds it until it is told
// to end (its pipe closes); -1 when it could not start.
pid_t StartHolder(const std::string& path, int* tellEnd) {
  int ready[2], end[2];
  if (pipe(ready) != 0 || pipe(end) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    close(end[1]);
    int fd = -1;
    const char held = LockFileShared(path, &fd) == LockFileResult::Held ? 'y' : 'n';
    if (write(ready[1], &held, 1) != 1) _exit(1);
    char c;
    while (read(end[0], &c, 1) > 0) {
    }
    _exit(0);
  }
  close(ready[1]);
  close(end[0]);
  char held = 'n';
  if (read(ready[0], &held, 1) != 1) held = 'n';
  close(ready[0]);
  *tellEnd = end[1];
  return held == 'y' ? pid : -1;
}

TEST(LockFileShared, SeenHeldWhileAnyHolderRunsAndFreeAfterTheLast) {
  CScratchFolder dir{"lock-file"};
  const std::string path = dir.Path("program.lock");
  std::string error = "unchanged";
  EXPECT_FALSE(LockFileSharedHeld(path, &error)) << "a lock file nobody made";
  EXPECT_EQ(error, "");

  // Two holders at once: another process and this one.
  int tellEnd = -1;
  const pid_t other = StartHolder(path, &tellEnd);
  ASSERT_GT(other, 0);
  int own = -1;
  ASSERT_EQ(LockFileShared(path, &own, &error), LockFileResult::Held) << error;
  EXPECT_TRUE(LockFileSharedHeld(path));
  close(own);
  EXPECT_TRUE(LockFileSharedHeld(path)) << "the other process holds it still";
  // Asking took nothing: a copy that starts now holds it beside the other.
  ASSERT_EQ(LockFileShared(path, &own, &error), LockFileResult::Held) << error;
  close(own);

  close(tellEnd);
  int status = 0;
  ASSERT_EQ(waitpid(other, &status, 0), other);
  EXPECT_FALSE(LockFileSharedHeld(path)) << "its holder has ended";
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(LockFileShared, ALinkIsNeitherTakenNorSeenHeld) {
  CScratchFolder dir{"lock-file"};
  const std::string target = dir.Path("target.lock");
  const std::string link = dir.Path("program.lock");
  int held = -1;
  ASSERT_EQ(LockFileShared(target, &held), LockFileResult::Held);
  std::filesystem::create_symlink(target, link);
  int fd = -1;
  std::string error;
  EXPECT_EQ(LockFileShared(link, &fd, &error), LockFileResult::Failed);
  EXPECT_EQ(fd, -1);
  EXPECT_NE(error.find(link), std::string::npos) << error;
  error.clear();
  EXPECT_FALSE(LockFileSharedHeld(link, &error));
  EXPECT_NE(error.find(link), std::string::npos) << error;
  close(held);
}

}  // namespace
