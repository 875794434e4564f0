// The shared login block between two processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "login_share_block.h"
#include "scoped_env.h"
#include "scratch_folder.h"

using sessiontest::ScopedEnv;

namespace {

// Checks how processes share the login block: its data, its lock, and the file behind it. The
// fixture points XDG_RUNTIME_DIR at a scratch folder, so that the tests work on a block of their
// own. Forked children inherit that setting and open the block themselves, then report through
// their exit code or through the block. Other tests put files at the block's path beforehand to
// see which ones Open refuses or resets.
struct BlockFixture : testing::Test {
  CScratchFolder runtime{"session-test"};
  // Declared after the folder, because it needs the folder's path and members are built in this
  // order. On the way out the variable is restored before the folder goes.
  ScopedEnv env{"XDG_RUNTIME_DIR", runtime.Dir()};
  // The tests create and inspect the file directly, so this must be the path that Open uses for
  // kLoginShareName. The lock file has the same path with "Mutex" added.
  std::string blockPath = runtime.Path("Global_Viz_Ozezi_Didivad_Share_Memory");

  // Runs `body` in a child process that opens the block itself; its exit code.
  template <typename F>
  int InChild(F body) {
    pid_t child = fork();
    if (child == 0) {
      // Remains 1 if the block cannot be opened, so a body should return other values for its own
      // failures.
      int code = 1;
      {
        CShareMemory memory;
        if (memory.Open(kLoginShareName, kLoginShareBlockSize)) code = body(memory);
      }
      // Leaves without running the parent's exit handlers in the child. It runs no destructors
      // either, which is why memory sits in an inner block.
      _exit(code);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // 100 stands for a child that did not exit normally, for example one ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
  }
};

}  // namespace

TEST_F(BlockFixture, TwoProcessesSeeEachOthersData) {
  CShareMemory mine;
  ASSERT_TRUE(mine.Open(kLoginShareName, kLoginShareBlockSize));
  EXPECT_FALSE(mine.Existed());
  {
    // Must be released before the child starts. The child takes the same lock while the parent
    // waits for it to exit, so neither would go on.
    CShareMemoryLock lock(mine);
    CLoginShareBlock b(mine.GetView());
    b.SetUserName("alice");
    b.SetServerAddress("10.0.0.1");
    b.SetPresencePid(static_cast<DWORD>(getpid()));
  }
  // The exit code tells which step failed: 1 for opening, 2 for a block that looked new, 3 for
  // wrong data.
  int code = InChild([](CShareMemory& memory) {
    if (!memory.Existed()) return 2;
    CShareMemoryLock lock(memory);
    CLoginShareBlock b(memory.GetView());
    if (b.GetUserName() != "alice" || b.GetServerAddress() != "10.0.0.1") return 3;
    b.SetUserId(4242);
    b.SetSameLogin(1);
    return 0;
  });
  EXPECT_EQ(code, 0);
  CShareMemoryLock lock(mine);
  CLoginShareBlock b(mine.GetView());
  EXPECT_EQ(b.GetUserId(), 4242u);
  EXPECT_EQ(b.GetSameLogin(), 1u);
  struct stat st {};
  ASSERT_EQ(stat(blockPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(BlockFixture, IncrementsUnderTheLockAreNotLost) {
  CShareMemory mine;
  ASSERT_TRUE(mine.Open(kLoginShareName, kLoginShareBlockSize));
  pid_t children[2];
  for (pid_t& child : children) {
    child = fork();
    if (child == 0) {
      CShareMemory memory;
      if (!memory.Open(kLoginShareName, kLoginShareBlockSize)) _exit(1);
      for (int i = 0; i < 10000; ++i) {
        CShareMemoryLock lock(memory);
        CLoginShareBlock b(memory.GetView());
        // A read followed by a write. Without the lock both children could read 5 and both write
        // 6, and one step would be lost; with it, 2 x 10000 steps give 20000.
        b.SetConference(b.GetConference() + 1);
      }
      // Closed by hand, since _exit skips the destructor.
      memory.Close();
      _exit(0);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  CShareMemoryLock lock(mine);
  EXPECT_EQ(CLoginShareBlock(mine.GetView()).GetConference(), 20000u);
}

TEST_F(BlockFixture, AKilledLockHolderDoesNotBlockTheOther) {
  CShareMemory mine;
  ASSERT_TRUE(mine.Open(kLoginShareName, kLoginShareBlockSize));
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    CShareMemory memory;
    if (memory.Open(kLoginShareName, kLoginShareBlockSize) && memory.Lock()) {
      // Sent only once the lock is held, so the parent cannot kill the child too early.
      char c = 'L';
      (void)!write(ready[1], &c, 1);
      pause();
    }
    _exit(1);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  // SIGKILL cannot be caught, so the child has no chance to unlock by itself.
  kill(child, SIGKILL);
  // Waits until the child is really gone before the lock is tried.
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_TRUE(mine.Lock());  // would wait for ever if the dead holder kept it
  mine.Unlock();
}

TEST_F(BlockFixture, ForeignOrLooseFilesAreRefused) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
  };
  // Each case has one thing wrong. The link, for instance, points to a file of the right size and
  // mode, so only the link itself can be the reason for the refusal.
  const Case cases[] = {
      {"mode 0644", [&] {
         std::ofstream(blockPath) << std::string(kLoginShareBlockSize, '\0');
         // Sets the mode explicitly, because the mode of a new file depends on the umask.
         chmod(blockPath.c_str(), 0644);
       }},
      {"symbolic link", [&] {
         std::string target = runtime.Path("elsewhere");
         std::ofstream(target) << std::string(kLoginShareBlockSize, '\0');
         chmod(target.c_str(), 0600);
         symlink(target.c_str(), blockPath.c_str());
       }},
      {"wrong size", [&] {
         std::ofstream(blockPath) << std::string(10, '\0');
         chmod(blockPath.c_str(), 0600);
       }},
      {"lock file of mode 0666", [&] {
         std::string lockPath = blockPath + "Mutex";
         std::ofstream(lockPath) << "";
         chmod(lockPath.c_str(), 0666);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    k.prepare();
    CShareMemory memory;
    EXPECT_FALSE(memory.Open(kLoginShareName, kLoginShareBlockSize));
    EXPECT_FALSE(memory.IsOpened());
    EXPECT_FALSE(memory.GetError().empty());
    // Both files go after each case, or a leftover would cause the next refusal. For the link this
    // removes the link and not its target.
    unlink(blockPath.c_str());
    unlink((blockPath + "Mutex").c_str());
  }
  // Giving a file to another user needs root, so this case is skipped for other users.
  if (geteuid() == 0) {
    std::ofstream(blockPath) << std::string(kLoginShareBlockSize, '\0');
    chmod(blockPath.c_str(), 0600);
    ASSERT_EQ(chown(blockPath.c_str(), 65534, 65534), 0);
    CShareMemory memory;
    EXPECT_FALSE(memory.Open(kLoginShareName, kLoginShareBlockSize));
  }
}

TEST_F(BlockFixture, AStaleBlockCountsAsNewAndTheLastExitRemovesIt) {
  // Left behind by a crash: nobody holds it, but it still carries sign-in data.
  std::string stale(kLoginShareBlockSize, '\0');
  // Puts a name where the block keeps its user name, so that the empty name read below shows the
  // block was cleared.
  stale.replace(8, 5, "alice");
  std::ofstream(blockPath) << stale;
  chmod(blockPath.c_str(), 0600);
  {
    CShareMemory first;
    ASSERT_TRUE(first.Open(kLoginShareName, kLoginShareBlockSize));
    EXPECT_FALSE(first.Existed());
    EXPECT_EQ(CLoginShareBlock(first.GetView()).GetUserName(), "");
    CShareMemory second;
    ASSERT_TRUE(second.Open(kLoginShareName, kLoginShareBlockSize));
    EXPECT_TRUE(second.Existed());
    // The first holder still has the block open, so the file must survive this close; it goes when
    // first is destroyed at the end of the scope.
    second.Close();
    EXPECT_EQ(access(blockPath.c_str(), F_OK), 0);
  }
  EXPECT_NE(access(blockPath.c_str(), F_OK), 0);
}

TEST_F(BlockFixture, OpenLoginShareMemoryTakesTheSignInOfAnExistingBlock) {
  CShareMemory presence;
  ASSERT_TRUE(presence.Open(kLoginShareName, kLoginShareBlockSize));
  {
    CShareMemoryLock lock(presence);
    CLoginShareBlock b(presence.GetView());
    ASSERT_TRUE(b.SetUserName("张三"));
    ASSERT_TRUE(b.SetPassword("pw-from-lobby"));
    ASSERT_TRUE(b.SetServerAddress("192.168.1.20"));
    EXPECT_FALSE(b.SetServerAddress("192.168.100.200:99"));  // 18 bytes and the NUL do not fit
  }
  LoginInfo info;
  CShareMemory terminal;
  ASSERT_TRUE(OpenLoginShareMemory(terminal, info));
  EXPECT_EQ(info.userName, "张三");
  EXPECT_EQ(info.password, "pw-from-lobby");
  // Also shows that the refused address left the earlier one in place.
  EXPECT_EQ(info.serverAddress, "192.168.1.20");

  // A password longer than the sign-in record holds is not taken.
  {
    CShareMemoryLock lock(presence);
    // The block itself has room for 20 characters; it is the sign-in record that does not, so the
    // typed password stays.
    ASSERT_TRUE(CLoginShareBlock(presence.GetView()).SetPassword(std::string(20, 'p')));
  }
  LoginInfo second;
  second.password = "typed";
  CShareMemory again;
  ASSERT_TRUE(OpenLoginShareMemory(again, second));
  EXPECT_EQ(second.password, "typed");
}
