// The presence program's core, whole runs with stand-in windows: settings and the password,
// single instance, the shared block at start, at the main window and at exit, the terminal's
// start, its notice and "show lobby", invitations and the start delay.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstring>

#include "avconfig.h"
#include "data_protection.h"
#include "paths.h"
#include "presence_app_fixture.h"
#include "presence_strings.h"
#include "single_instance.h"

using namespace presencetest;

namespace {

// A second holder of the block, as another program of the suite would be.
struct BlockHolder {
  CShareMemory memory;
  // Uses EXPECT because gtest's ASSERT macros return from a void function and do not compile in a
  // constructor. A block that fails to open is therefore reported, and the test runs on.
  BlockHolder() { EXPECT_TRUE(memory.Open(kLoginShareName, kLoginShareBlockSize)) << memory.GetError(); }
  BlockFields Fields() { return BlockFields::Read(memory); }
};

}  // namespace

TEST_F(AppFixture, APlainPasswordSignsInAndIsStoredProtectedAndTheLastOneOutRemovesTheBlock) {
  WriteAvConfig({{"auto", "1"}, {"username", "alice"}, {"UserPassword", "alicepw"}});
  CPresenceApp app(windows, Options());
  windows.app = &app;
  uint32_t ownId = 0;
  // Runs inside InitInstance, after the hand-over and after the client's thread has started, so
  // the id read here is the one the sign-in brought.
  windows.mainWindow = [&] { ownId = app.GetClient().GetOwnUser().userId; };
  // The whole life of the main window passes inside this call: mainWindows is already 1 when it
  // returns. False is the result after a successful sign-in as well as after a cancelled dialog,
  // so the tests tell the two apart by ExitInstance.
  EXPECT_FALSE(app.InitInstance({}));
  EXPECT_EQ(windows.loginDialogs, 0);
  EXPECT_EQ(windows.mainWindows, 1);
  EXPECT_EQ(ownId, 1u);
  const std::string text = ReadText(avconfig);
  EXPECT_EQ(text.find("alicepw"), std::string::npos) << text;
  EXPECT_NE(text.find(std::string("UserPassword=") + kProtectedPrefix), std::string::npos) << text;
  std::string password;
  // Reads back under the same key folder that the core used, which shows that the rewritten value
  // still opens to the same password and was not just blanked out.
  EXPECT_EQ(ReadProtectedPassword(avconfig, kAvSectionMeeting, kAvKeyPassword, password), PasswordReadResult::Ok);
  EXPECT_EQ(password, "alicepw");

  // The file must still be there between InitInstance and ExitInstance; otherwise its absence two
  // lines further on would say nothing about the exit.
  EXPECT_EQ(access(blockPath.c_str(), F_OK), 0);
  EXPECT_EQ(app.ExitInstance(), 0);
  EXPECT_NE(access(blockPath.c_str(), F_OK), 0) << "alone, lobby removes the block at exit";
  EXPECT_EQ(LogText().find("alicepw"), std::string::npos);
}

TEST_F(AppFixture, APasswordProtectedWithAnotherKeyGivesNoPasswordAndAsksTheLoginDialog) {
  WriteAvConfig({{"auto", "1"}, {"username", "alice"}});
  // Protected under the fixture's own key folder. This has to happen before XDG_CONFIG_HOME is
  // pointed at the empty folder below, so that the core meets a text made with a key it does not
  // have.
  ASSERT_TRUE(WriteProtectedPassword(avconfig, kAvSectionMeeting, kAvKeyPassword, "alicepw"));
  CScratchFolder otherKey{"session-test"};
  ScopedEnv other("XDG_CONFIG_HOME", otherKey.Dir());
  CPresenceApp app(windows, Options());
  windows.app = &app;
  EXPECT_FALSE(app.InitInstance({}));
  EXPECT_EQ(windows.loginDialogs, 1);
  EXPECT_EQ(windows.mainWindows, 0);
  EXPECT_EQ(app.GetSignIn().password, "");
  EXPECT_FALSE(app.GetAutoLogin());
  EXPECT_EQ(server.ConnectionCount(), 0) << "the stored text must not be sent as the password";
  EXPECT_EQ(app.ExitInstance(), 1) << "the login dialog was cancelled: lobby never signed in";
  EXPECT_NE(LogText().find("cannot be opened"), std::string::npos) << LogText();
}

// A second core ends at once, without a dialog or a sign-in, and never silently: the first one
// shows its main window when its process can be reached as the program (here the test's own
// process under its own name), otherwise the user is told that the program runs. The first one's
// block stays as it was.
TEST_F(AppFixture, ASecondCoreEndsAtOnceAndAKilledOneKeepsNobodyOut) {
  WriteAvConfig({{"auto", "1"}, {"username", "alice"}, {"UserPassword", "alicepw"}});
  // Both passes use the same server and runtime folder but new cores and windows. The first core
  // has to leave through ExitInstance at the end of a pass, or the next pass would find the lock
  // taken.
  for (const bool reachable : {true, false}) {
    SCOPED_TRACE(reachable ? "the first one's window is brought forward" : "the user is told");
    PresenceAppOptions options = Options();
    if (reachable) options.programName = GetProgramName();
    // The server outlives a pass, so the sign-ins are checked as a difference from this count and
    // not as an absolute number.
    const int connections = server.ConnectionCount();
    CFakeWindows firstWindows;
    CPresenceApp first(firstWindows, options);
    firstWindows.app = &first;
    // The second core is built and run inside the first one's main window, while the first holds
    // the lock, the block and its connection.
    firstWindows.mainWindow = [&] {
      const BlockFields before = BlockFields::Read(first.GetBlock());
      CFakeWindows secondWindows;
      CPresenceApp second(secondWindows, options);
      secondWindows.app = &second;
      EXPECT_FALSE(second.InitInstance({}));
      EXPECT_EQ(secondWindows.loginDialogs + secondWindows.mainWindows, 0);
      // Status 0 although this core did not sign in: finding another one running is not a failure,
      // unlike a cancelled login dialog, which gives 1.
      EXPECT_EQ(second.ExitInstance(), 0);
      EXPECT_EQ(server.ConnectionCount(), connections + 1) << "only the first one signed in";
      if (reachable) {
        EXPECT_TRUE(secondWindows.messages.empty());
        // The request reaches the first core as a task posted to its UI thread, which is this
        // thread. Without pumping the first one's windows, `shows` would stay 0.
        EXPECT_TRUE(firstWindows.Pump([&] { return firstWindows.shows == 1; })) << "the first one shows its window";
      } else {
        EXPECT_EQ(secondWindows.messages, std::vector<std::string>{kTextAlreadyRunning});
      }
      const BlockFields after = BlockFields::Read(first.GetBlock());
      // Read after the second core's ExitInstance, so an exit that cleared a block belonging to
      // somebody else would show here as a changed pid, user or server.
      EXPECT_EQ(after.presencePid, before.presencePid) << "the first one's block is untouched";
      EXPECT_EQ(after.user, before.user);
      EXPECT_EQ(after.server, before.server);
    };
    first.InitInstance({});
    EXPECT_EQ(firstWindows.mainWindows, 1);
    first.ExitInstance();
  }

  // A holder killed with SIGKILL leaves the lock free.
  int ready[2];
  // The child writes one byte once it holds the lock. Without this signal the parent could try the
  // lock first and acquire it itself.
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    CSingleInstance held;
    // _exit and not exit: the child has a copy of the whole test process, and must not run its
    // exit handlers or flush its buffered output a second time.
    if (held.Acquire("lobby") != CSingleInstance::Acquired) _exit(1);
    (void)!write(ready[1], "x", 1);
    pause();
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  CSingleInstance next;
  EXPECT_EQ(next.Acquire("lobby"), CSingleInstance::AlreadyRunning);
  kill(child, SIGKILL);
  // kill only sends the signal. Waiting for the child makes sure that the kernel has closed its
  // descriptors, and with them given up the lock, before the next attempt.
  waitpid(child, nullptr, 0);
  // The same object tries again after having been refused, so AlreadyRunning must leave it in a
  // state from which Acquire can succeed.
  EXPECT_EQ(next.Acquire("lobby"), CSingleInstance::Acquired);
  close(ready[0]);
  close(ready[1]);
  struct stat st {};
  ASSERT_EQ(stat(runtime.Path("lobby.lock").c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions: the lock file is for its owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AppFixture, AStaleBlockIsZeroedAtStart) {
  {
    // O_EXCL fails if the file exists already, so the junk is known to be the test's own. Mode
    // 0600 and the full size make the file acceptable, and leave its old content as the one thing
    // wrong with it.
    const int fd = open(blockPath.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    const std::string junk(kLoginShareBlockSize, '\xAB');
    ASSERT_EQ(write(fd, junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
    close(fd);
  }
  WriteAvConfig({});
  CPresenceApp app(windows, Options());
  windows.app = &app;
  // The check sits in the login dialog because the block is open by then but the hand-over, which
  // writes the core's own data, has not run. BlockExisted is false despite the file: a block that
  // nobody has attached counts as new.
  windows.loginDialog = [&] {
    EXPECT_TRUE(app.IsBlockOpen());
    EXPECT_FALSE(app.BlockExisted());
    const BYTE* view = app.GetBlock().GetView();
    EXPECT_EQ(std::count(view, view + kLoginShareBlockSize, 0), static_cast<long>(kLoginShareBlockSize));
    return false;
  };
  app.InitInstance({});
  EXPECT_EQ(windows.loginDialogs, 1);
  app.ExitInstance();
  EXPECT_NE(access(blockPath.c_str(), F_OK), 0);
}

TEST_F(AppFixture, TakesTheSignInOfASignedInTerminalAndLeavesItsFieldsAtExit) {
  // User and server differ from the terminal's on purpose, so a value taken from avconfig.ini
  // instead of the block would show. With auto at 0, the missing dialog can only come from the
  // terminal's sign-in.
  WriteAvConfig({{"auto", "0"}, {"username", "bob"}, {"mcuip", "10.9.9.9"}});
  // The terminal signed in first and announced itself as its main window opened.
  ScopedEnv announce("FAKE_CONFDESK_USER_ID", "1");
  CFakeTerminal terminal(reportPath, {"127.0.0.1", "alice", "alicepw", "1001"});
  ASSERT_EQ(CFakeTerminal::Value(terminal.report, "announce"), "written") << terminal.report;
  {
    BlockHolder holder;  // an earlier lobby left its pid
    CShareMemoryLock lock(holder.memory);
    // A pid that the core has to clear at start; the snapshot taken before the hand-over expects 0
    // here, and the one taken after it expects lobby's own.
    CLoginShareBlock(holder.memory.GetView()).SetPresencePid(4242);
  }
  CPresenceApp app(windows, Options());
  windows.app = &app;
  BlockFields atStart, afterHandOver;
  // Two snapshots around the hand-over: this one after the sign-in but before
  // HandOverAtMainWindow, the next one after it.
  windows.beforeHandOver = [&] { atStart = BlockFields::Read(app.GetBlock()); };
  windows.mainWindow = [&] { afterHandOver = BlockFields::Read(app.GetBlock()); };
  app.InitInstance({});
  EXPECT_EQ(windows.loginDialogs, 0);
  ASSERT_EQ(windows.mainWindows, 1);
  EXPECT_EQ(app.GetSignIn().user, "alice");
  EXPECT_EQ(app.GetSignIn().server, "127.0.0.1");
  EXPECT_EQ(app.GetSignIn().port, server.Port()) << "the port comes from avconfig.ini";
  EXPECT_EQ(app.GetClient().GetOwnUser().userId, 1u);
  EXPECT_EQ(atStart.sameLogin, 1u);
  EXPECT_EQ(atStart.presencePid, 0u);
  // Same data and id: the flag stays, the own status is "in a meeting", lobby's pid at 92.
  EXPECT_EQ(afterHandOver.sameLogin, 1u);
  // The core runs inside the test process, so lobby's pid in the block is the test's own.
  EXPECT_EQ(afterHandOver.presencePid, static_cast<DWORD>(getpid()));
  EXPECT_EQ(afterHandOver.conference, 1001u);
  EXPECT_EQ(app.GetClient().GetOwnUser().status, PRESENCE_IN_MEETING);

  app.ExitInstance();
  // Opened after lobby's exit while the terminal still runs. Lobby must take back its own pid and
  // the flag, and leave the sign-in that the terminal still uses.
  BlockHolder after;
  const BlockFields left = after.Fields();
  EXPECT_EQ(left.presencePid, 0u);
  EXPECT_EQ(left.sameLogin, 0u);
  EXPECT_EQ(left.terminalPid, static_cast<DWORD>(terminal.pid));
  EXPECT_EQ(left.user, "alice");
  EXPECT_EQ(left.password, "alicepw");
  EXPECT_EQ(left.conference, 1001u);
}

TEST_F(AppFixture, AnotherLoginAtTheMainWindowWritesTheOwnDataNulPadded) {
  WriteAvConfig({{"auto", "1"}, {"username", "alice"}, {"UserPassword", "alicepw"}});
  // The block holds a dead terminal's sign-in: not attached, so nothing is taken from it.
  BlockHolder holder;
  // A child that has ended and been collected gives a pid that was real and now belongs to no
  // process, unless the system has already used it again.
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  {
    CShareMemoryLock lock(holder.memory);
    CLoginShareBlock b(holder.memory.GetView());
    // Fills the block with a visible byte so that anything left behind a shorter string fails the
    // padding check below. The two setters must follow it, or they would be overwritten.
    std::memset(holder.memory.GetView(), 'X', kLoginShareBlockSize);
    b.SetTerminalPid(static_cast<DWORD>(dead));
    b.SetConference(1001);
  }
  CPresenceApp app(windows, Options());
  windows.app = &app;
  app.InitInstance({});
  ASSERT_EQ(windows.mainWindows, 1);
  EXPECT_EQ(app.GetSignIn().user, "alice") << "a dead terminal's block gives no sign-in";
  {
    CShareMemoryLock lock(holder.memory);
    const BYTE* v = holder.memory.GetView();
    // Takes the field at its full size, NULs included, where a C string would stop at the first
    // one. For the user name, 5 letters and 28 NULs make up the 33 bytes.
    auto field = [&](size_t at, size_t size) { return std::string(reinterpret_cast<const char*>(v + at), size); };
    EXPECT_EQ(field(CLoginShareBlock::kUserNameAt, 33), std::string("alice") + std::string(28, '\0'));
    EXPECT_EQ(field(CLoginShareBlock::kPasswordAt, 33), std::string("alicepw") + std::string(26, '\0'));
    EXPECT_EQ(field(CLoginShareBlock::kServerAt, 18), std::string("127.0.0.1") + std::string(9, '\0'));
    CLoginShareBlock b(const_cast<BYTE*>(v));
    EXPECT_EQ(b.GetUserId(), 1u);
    EXPECT_EQ(b.GetConference(), 0u);
    EXPECT_EQ(b.GetSameLogin(), 0u);
    EXPECT_EQ(b.GetPresencePid(), static_cast<DWORD>(getpid()));
  }
  EXPECT_NE(app.GetClient().GetOwnUser().status, PRESENCE_IN_MEETING);
  app.ExitInstance();
  // The dead terminal does not count: lobby's exit zeroes the whole block.
  const BYTE* v = holder.memory.GetView();
  EXPECT_EQ(std::count(v, v + kLoginShareBlockSize, 0), static_cast<long>(kLoginShareBlockSize));
}

TEST_F(AppFixture, AnAttachedTerminalWithAnotherIdGetsTheOwnDataWritten) {
  WriteAvConfig({{"auto", "0"}});
  ScopedEnv announce("FAKE_CONFDESK_USER_ID", "99");
  // The terminal announces id 99, while the server knows alice as 1. The login data agree and the
  // ids do not, which is enough for the hand-over to write lobby's own data.
  CFakeTerminal terminal(reportPath, {"127.0.0.1", "alice", "alicepw", "1001"});
  ASSERT_EQ(CFakeTerminal::Value(terminal.report, "announce"), "written");
  CPresenceApp app(windows, Options());
  windows.app = &app;
  BlockFields after;
  windows.mainWindow = [&] { after = BlockFields::Read(app.GetBlock()); };
  app.InitInstance({});
  ASSERT_EQ(windows.mainWindows, 1);
  EXPECT_EQ(after.userId, 1u);
  // With matching ids the meeting would stay 1001 and the flag 1, as in the earlier test; here
  // both are reset, while the terminal's pid survives.
  EXPECT_EQ(after.conference, 0u);
  EXPECT_EQ(after.sameLogin, 0u);
  EXPECT_EQ(after.presencePid, static_cast<DWORD>(getpid()));
  EXPECT_EQ(after.terminalPid, static_cast<DWORD>(terminal.pid));
  app.ExitInstance();
}

TEST_F(AppFixture, ABlockFileThatIsNotPrivateIsLeftAloneAndLobbyRunsWithoutIt) {
  {
    const int fd = open(blockPath.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    // Extends the empty file to the block's size with zeros, so that its permissions are the only
    // thing that differs from an acceptable block.
    ASSERT_EQ(ftruncate(fd, kLoginShareBlockSize), 0);
    // Set with fchmod because the mode given to open is reduced by the umask: with 022, asking for
    // 0666 would give 0644.
    ASSERT_EQ(fchmod(fd, 0666), 0);
    close(fd);
  }
  WriteAvConfig({{"auto", "1"}, {"username", "alice"}, {"UserPassword", "alicepw"}});
  CPresenceApp app(windows, Options());
  windows.app = &app;
  app.InitInstance({});
  EXPECT_EQ(windows.mainWindows, 1);
  EXPECT_FALSE(app.IsBlockOpen());
  EXPECT_EQ(app.ExitInstance(), 0);
  struct stat st {};
  // The file must be as it was made: still there after the exit, with its mode not tightened and
  // no sign-in written into it.
  ASSERT_EQ(stat(blockPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);
  EXPECT_EQ(ReadText(blockPath), std::string(kLoginShareBlockSize, '\0'));
  EXPECT_NE(LogText().find("running without it"), std::string::npos);
}

TEST_F(AppFixture, ARefusedAutomaticSignInOpensTheLoginDialogWhoseCancelEndsWithTheBlockReleased) {
  WriteAvConfig({{"auto", "1"}, {"username", "alice"}, {"UserPassword", "wrong"}});
  CPresenceApp app(windows, Options());
  windows.app = &app;
  app.InitInstance({});
  EXPECT_EQ(windows.messages, std::vector<std::string>{kTextWrongPassword});
  EXPECT_EQ(windows.loginDialogs, 1);
  EXPECT_EQ(windows.mainWindows, 0);
  EXPECT_FALSE(app.GetAutoLogin());
  EXPECT_EQ(app.ExitInstance(), 1) << "lobby ended without signing in";
  EXPECT_NE(access(blockPath.c_str(), F_OK), 0);
  // Taking the lock from the same process shows that ExitInstance gave it up on the path without a
  // sign-in too.
  CSingleInstance next;
  EXPECT_EQ(next.Acquire("lobby"), CSingleInstance::Acquired);
}

TEST_F(AppFixture, StartsTheTerminalWithExactlyItsArgumentsAndNothingElse) {
  WriteAvConfig({{"auto", "1"}, {"username", "ann lee"}, {"UserPassword", "annpw"}});
  ScopedEnv report("FAKE_CONFDESK_REPORT", reportPath);
  CPresenceApp app(windows, Options());
  windows.app = &app;
  std::string seen, cmdline, environ;
  pid_t pid = 0;
  windows.mainWindow = [&] {
    // A failed ASSERT leaves only this lambda, not the test. The pid then stays 0, and the check
    // after InitInstance stops the test.
    ASSERT_TRUE(app.GetClient().StartTerminal(1001));
    seen = CFakeTerminal::WaitForReport(reportPath);
    pid = std::stoi(CFakeTerminal::Value(seen, "pid"));
    // Read while the terminal runs, since /proc shows an empty command line for a process that has
    // ended.
    cmdline = ReadText("/proc/" + std::to_string(pid) + "/cmdline");
    environ = ReadText("/proc/" + std::to_string(pid) + "/environ");
  };
  app.InitInstance({});
  ASSERT_GT(pid, 0) << seen;
  // The kernel separates arguments with NULs, so the empty password argument appears as two in a
  // row. They are added as characters because a "\0" literal would append nothing.
  EXPECT_EQ(cmdline, std::string(FAKE_CONFDESK_PATH) + '\0' + "127.0.0.1" + '\0' + "ann lee" + '\0' + '\0' + "1001" +
                         '\0');
  EXPECT_EQ(seen.find("arg 5"), std::string::npos);
  // The env line must follow directly on fd 2: any further inherited descriptor, such as the
  // lock's or a socket's, would stand between them.
  EXPECT_NE(seen.find("\nfd 0\nfd 1\nfd 2\nenv "), std::string::npos) << seen;
  EXPECT_EQ(CFakeTerminal::Value(seen, "block"), "existed");
  EXPECT_EQ(CFakeTerminal::Value(seen, "block user"), "ann lee");
  EXPECT_EQ(CFakeTerminal::Value(seen, "block password"), "set") << "the password reaches it through the block";
  EXPECT_EQ(environ.find("annpw"), std::string::npos);
  EXPECT_EQ(cmdline.find("annpw"), std::string::npos);

  EXPECT_EQ(app.ExitInstance(), 0);
  // Tried while the terminal still runs; a lock descriptor inherited by it would keep the lock
  // taken after lobby's exit.
  CSingleInstance next;
  EXPECT_EQ(next.Acquire("lobby"), CSingleInstance::Acquired) << "the started terminal holds lobby's lock";
  EXPECT_TRUE(CFakeTerminal::Stop(pid));
  errno = 0;
  // With the terminal stopped, -1 with ECHILD means that this process has no child left, running
  // or uncollected. A zombie would give its pid instead. errno is cleared first so that an old
  // value cannot pass.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a zombie of lobby's is left";
  EXPECT_EQ(errno, ECHILD);
  const std::string text = LogText();
  EXPECT_NE(text.find("Started the terminal"), std::string::npos) << text;
  EXPECT_EQ(text.find("annpw"), std::string::npos);
}

TEST_F(AppFixture, WithoutATerminalPathNothingStarts) {
  WriteAvConfig({{"auto", "1"}, {"username", "alice"}, {"UserPassword", "alicepw"}}, "");
  CPresenceApp app(windows, Options());
  windows.app = &app;
  // Starts as TRUE so that the test fails if the main window's hook does not run at all.
  BOOL started = TRUE;
  windows.mainWindow = [&] { started = app.GetClient().StartTerminal(1001); };
  app.InitInstance({});
  EXPECT_FALSE(started);
  app.ExitInstance();
  EXPECT_NE(LogText().find("No terminal to start for meeting 1001"), std::string::npos) << LogText();
  EXPECT_NE(access(reportPath.c_str(), F_OK), 0);
}

TEST_F(AppFixture, TheTerminalsNoticeRelabelsOnlyWithTheSameLoginAndItsShowRequestShows) {
  WriteAvConfig({{"auto", "1"}, {"username", "alice"}, {"UserPassword", "alicepw"}});
  CPresenceApp app(windows, Options());
  windows.app = &app;
  pid_t terminalPid = 0;
  windows.mainWindow = [&] {
    // confdesk signs in with lobby's login, sets the flag, posts the notice and asks to be shown.
    ScopedEnv id("FAKE_CONFDESK_USER_ID", "1");
    ScopedEnv show("FAKE_CONFDESK_SHOW_LOBBY", "1");
    // The password argument is empty: the terminal gets it from the block, as when lobby starts
    // it.
    CFakeTerminal terminal(reportPath, {"127.0.0.1", "alice", "", "1001"});
    terminalPid = terminal.pid;
    EXPECT_EQ(CFakeTerminal::Value(terminal.report, "announce"), "same login, notice posted") << terminal.report;
    EXPECT_EQ(CFakeTerminal::Value(terminal.report, "show"), "posted");
    // The show request is posted after the notice, so once it has been handled the notice has been
    // too, and the count of statuses below is final.
    ASSERT_TRUE(windows.Pump([&] { return windows.shows == 1; }));
    ASSERT_EQ(windows.statuses.size(), 1u);
    EXPECT_EQ(windows.statuses[0], (PresenceStatus{1, 0, PRESENCE_IN_MEETING}));

    // The record comes from the block: user id at 4, group at 0.
    const uint32_t self = static_cast<uint32_t>(getpid());
    {
      CShareMemoryLock lock(app.GetBlock());
      CLoginShareBlock b(app.GetBlock().GetView());
      // Values that differ from the real sign-in, 5 for 1 and 1002 for 0, show that the record is
      // read from the block when the notice arrives.
      b.SetConference(1002);
      b.SetUserId(5);
    }
    ASSERT_TRUE(PostProgramMessage("lobby", self, WM_TERMINAL_NOTICE, 0, 0));
    ASSERT_TRUE(windows.Pump([&] { return windows.statuses.size() == 2; }));
    EXPECT_EQ(windows.statuses[1], (PresenceStatus{5, 1002, PRESENCE_IN_MEETING}));

    // Without the flag, and with other messages, nothing; the show request still shows.
    {
      CShareMemoryLock lock(app.GetBlock());
      CLoginShareBlock(app.GetBlock().GetView()).SetSameLogin(0);
    }
    ASSERT_TRUE(PostProgramMessage("lobby", self, WM_TERMINAL_NOTICE, 0, 0));
    ASSERT_TRUE(PostProgramMessage("lobby", self, WM_TERMINAL_NOTICE + 1, 0, 0));
    // Serves as the end mark for the two messages before it: when `shows` reaches 2 they have been
    // dealt with, so an unchanged number of statuses proves that they changed nothing.
    ASSERT_TRUE(PostProgramMessage("lobby", self, kProgramWmShowWindow, 1, 0));
    ASSERT_TRUE(windows.Pump([&] { return windows.shows == 2; }));
    EXPECT_EQ(windows.statuses.size(), 2u);
  };
  app.InitInstance({});
  ASSERT_GT(terminalPid, 0);
  app.ExitInstance();
  // The dropped one is WM_TERMINAL_NOTICE + 1. The notice without the flag is a known message that
  // is passed over.
  EXPECT_NE(LogText().find("Dropped program message 0x465"), std::string::npos) << LogText();
}

TEST_F(AppFixture, InvitationsAskUnlessAutoRunAndStartTheTerminal) {
  WriteAvConfig({{"auto", "1"}, {"username", "alice"}, {"UserPassword", "alicepw"}});
  ScopedEnv report("FAKE_CONFDESK_REPORT", reportPath);
  CPresenceApp app(windows, Options());
  windows.app = &app;
  struct Case {
    const char* autoRun;
    bool answer;
    uint32_t sender;
    std::string text;
    std::string question;  // "" when none is put
    bool started;
  };
  const std::string longTopic(255, 't');
  // The third case refuses in advance and still expects a start, which shows that AutoRun skips
  // the question altogether. In the last, sender 77 is not among the server's users, so the
  // question begins without a name; its topic has 255 characters.
  const Case cases[] = {
      {"0", true, 2, "本周进度", "bob邀请你参加\"周例会\"会议, 会议主题：本周进度，现在是否进入？", true},
      {"0", false, 2, "本周进度", "bob邀请你参加\"周例会\"会议, 会议主题：本周进度，现在是否进入？", false},
      {"1", false, 2, "x", "", true},
      {"0", false, 77, longTopic, "邀请你参加\"周例会\"会议, 会议主题：" + longTopic + "，现在是否进入？", false},
  };
  // The log grows over all cases, so each case compares this count with the one from just before
  // its invitation.
  auto startedCount = [&] {
    const std::string t = LogText();
    size_t n = 0;
    for (size_t at = t.find("Started the terminal"); at != std::string::npos; at = t.find("Started the", at + 1)) ++n;
    return n;
  };
  windows.mainWindow = [&] {
    ASSERT_TRUE(server.WaitForUser(1));
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string("AutoRun ") + c.autoRun + ", sender " + std::to_string(c.sender));
      {
        // Cuts off the section that the previous case wrote and keeps the rest as the core left
        // it. Rewriting it while lobby runs also shows that AutoRun is read for each invitation
        // and not once at start.
        std::string text = ReadText(avconfig);
        const size_t at = text.find("[显示设置]");
        if (at != std::string::npos) text.resize(at);
        std::ofstream(avconfig) << text << "[显示设置]\nAutoRun=" << c.autoRun << "\n";
      }
      // Without this, WaitForReport would find the previous case's finished report and return it
      // at once.
      unlink(reportPath.c_str());
      windows.answer = c.answer;
      windows.questions.clear();
      const size_t startedBefore = startedCount();
      ASSERT_TRUE(server.Push(1, fakepresence::InviteMessage(1001, c.sender, 1, c.text)));
      // The question (or the start) happens on the UI thread, in the posted task.
      if (!c.question.empty()) {
        // Pump tests its condition between tasks, so when it returns the whole task has run: the
        // question was answered and the start made or left out. The checks for no start rely on
        // this.
        ASSERT_TRUE(windows.Pump([&] { return windows.questions.size() == 1; }));
        EXPECT_EQ(windows.questions[0], c.question);
      }
      if (c.started) {
        if (c.question.empty()) {
          ASSERT_TRUE(windows.Pump([&] { return startedCount() == startedBefore + 1; }));
          EXPECT_TRUE(windows.questions.empty());
        }
        const std::string seen = CFakeTerminal::WaitForReport(reportPath);
        EXPECT_EQ(CFakeTerminal::Value(seen, "arg 4"), "1001");
        EXPECT_TRUE(CFakeTerminal::Stop(std::stoi(CFakeTerminal::Value(seen, "pid"))));
      } else {
        EXPECT_EQ(startedCount(), startedBefore);
        EXPECT_NE(access(reportPath.c_str(), F_OK), 0);
      }
    }
  };
  app.InitInstance({});
  ASSERT_EQ(windows.mainWindows, 1);
  app.ExitInstance();
}

TEST_F(AppFixture, ARefusedAutomaticSignInThatTheLoginDialogMendsEndsWithStatus0) {
  WriteAvConfig({{"auto", "1"}, {"username", "alice"}, {"UserPassword", "wrong"}});
  CPresenceApp app(windows, Options());
  windows.app = &app;
  // Changes the password alone and keeps the user, server and port that the refused attempt used.
  windows.loginDialog = [&app] {
    PresenceSignIn signIn = app.GetSignIn();
    signIn.password = "alicepw";
    return app.GetClient().Login(signIn) == 1;
  };
  app.InitInstance({});
  EXPECT_EQ(windows.messages, std::vector<std::string>{kTextWrongPassword});
  EXPECT_EQ(windows.loginDialogs, 1);
  EXPECT_EQ(windows.mainWindows, 1);
  // The refused first attempt does not count; what decides the status is that the dialog then
  // signed in.
  EXPECT_EQ(app.ExitInstance(), 0);
}

TEST_F(AppFixture, TheConnectionLossIsShownAndEndsTheMainWindow) {
  WriteAvConfig({{"auto", "1"}, {"username", "alice"}, {"UserPassword", "alicepw"}});
  CPresenceApp app(windows, Options());
  windows.app = &app;
  windows.mainWindow = [&] {
    ASSERT_TRUE(server.WaitForUser(1));
    ASSERT_TRUE(server.CloseClient(1));
    // The client's loss of connection is handled in a posted task, so the message and the end of
    // the main window appear only through pumping.
    ASSERT_TRUE(windows.Pump([&] { return windows.ends == 1; }));
    EXPECT_EQ(windows.messages, std::vector<std::string>{kTextConnectionLost});
  };
  app.InitInstance({});
  EXPECT_EQ(app.ExitInstance(), 1) << "lobby ended because its server was lost";
}

TEST_F(AppFixture, TheStartDelayIsTakenFrom0To3600SecondsOnly) {
  WriteAvConfig({});
  struct Case {
    const char* arg;
    std::vector<unsigned> waits;
    bool logged;
  };
  // A delay of 0 is valid and means no wait and no log line. The refused texts, among them "5s"
  // with its trailing letter and the empty one, give no wait either but are logged, and lobby
  // starts all the same.
  const Case cases[] = {{"5", {5}, false},    {"3600", {3600}, false}, {"0", {}, false},  {"abc", {}, true},
                        {"-3", {}, true},     {"99999", {}, true},     {"5s", {}, true}, {"", {}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("lobby ") + c.arg);
    // Empties the log so that a "Start delay" line from an earlier case is not taken for this
    // one's.
    truncate(logPath.c_str(), 0);
    std::vector<unsigned> waits;
    PresenceAppOptions options = Options();
    // Records the seconds instead of waiting, without which the 3600 case would take an hour.
    options.sleep = [&](unsigned s) { waits.push_back(s); };
    CFakeWindows w;
    CPresenceApp app(w, options);
    w.app = &app;
    app.InitInstance({c.arg});
    EXPECT_EQ(w.loginDialogs, 1);
    EXPECT_EQ(waits, c.waits);
    EXPECT_EQ(LogText().find("Start delay") != std::string::npos, c.logged) << LogText();
    // Releases the lock; otherwise the next case's core would end as a second instance, without
    // its login dialog.
    app.ExitInstance();
  }
}
