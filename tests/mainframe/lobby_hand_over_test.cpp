// The sign-in hand-over with lobby through the shared login block, with the stand-in lobby program
// (named "lobby", receiving on lobby's message socket) as the presence program.
#include <gtest/gtest.h>

#include "lobby_hand_over.h"
#include "login_share_block.h"
#include "process_start.h"
#include "program_message.h"
#include "terminal/terminal_test_support.h"

using namespace terminaltest;

namespace {

constexpr DWORD kOwnPid = 4242;

LoginInfo AliceSignIn() {
  LoginInfo info;
  info.conferenceId = 1001;
  info.ownUserId = 3;
  info.account = "alice";
  info.userName = "Alice";  // as the server spells it; the block takes the account
  info.password = "alice-pw";
  info.serverAddress = "127.0.0.1";
  return info;
}

// The block as lobby leaves it: its sign-in and its process at 92.
void WriteLobbySide(CShareMemory& block, const std::string& user, DWORD userId, DWORD lobbyPid) {
  // Held until return, so the zeroing and all the field writes happen under one lock, released
  // before the test calls the hand-over.
  CShareMemoryLock lock(block);
  CLoginShareBlock b(block.GetView());
  // The conference, the same-login flag and the terminal pid are not set below, so values the
  // tests later find there come from the hand-over.
  b.Zero();
  b.SetUserName(user);
  b.SetPassword(user + "-pw");
  b.SetServerAddress("127.0.0.1");
  b.SetUserId(userId);
  b.SetPresencePid(lobbyPid);
}

// The child exits at once and waitpid reaps it; unreaped, it would stay a zombie whose pid still
// exists. _exit skips the exit handlers and stream flushing inherited from the test process.
pid_t DeadPid() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

class LobbyHandOverTest : public ::testing::Test {
 protected:
  TerminalEnv env;
  CShareMemory lobbyBlock;  // lobby's own opening of the block
  CShareMemory block;       // the terminal's
  pid_t lobby = 0;

  void TearDown() override { StopProcess(lobby, "lobby"); }

  void StartLobby() {
    const std::string path = env.runtime.Path("bin/lobby");
    InstallStub(STUB_LOBBY_PATH, path);
    std::string error;
    ASSERT_TRUE(StartProcess({path}, {}, &lobby, &error)) << error;
    ASSERT_NE(WaitForReport(env.StubReport()).find("ready\n"), std::string::npos);
  }
  void OpenBothSides() {
    // Lobby's side opens first and creates the block, so the terminal's opening finds it existing.
    ASSERT_TRUE(lobbyBlock.Open(kLoginShareName, kLoginShareBlockSize)) << lobbyBlock.GetError();
    ASSERT_TRUE(block.Open(kLoginShareName, kLoginShareBlockSize)) << block.GetError();
    ASSERT_TRUE(block.Existed());
  }
};

TEST_F(LobbyHandOverTest, ANewBlockTakesTheOwnSignInAndPidWithFlagZero) {
  ASSERT_TRUE(block.Open(kLoginShareName, kLoginShareBlockSize)) << block.GetError();
  ASSERT_FALSE(block.Existed());
  int posts = 0;
  // The last argument replaces the real posting: it counts each attempt and reports success, so
  // posts staying 0 means no notice was tried.
  const LobbyHandOver r = HandOverToLobby(block, AliceSignIn(), kOwnPid, nullptr, [&](DWORD) { return ++posts, true; });
  EXPECT_TRUE(r.wroteSignIn);
  CLoginShareBlock b(block.GetView());
  EXPECT_EQ(b.GetConference(), 1001u);
  EXPECT_EQ(b.GetUserId(), 3u);
  EXPECT_EQ(b.GetUserName(), "alice");
  EXPECT_EQ(b.GetPassword(), "alice-pw");
  EXPECT_EQ(b.GetServerAddress(), "127.0.0.1");
  EXPECT_EQ(b.GetSameLogin(), 0u);
  EXPECT_EQ(b.GetTerminalPid(), kOwnPid);
  EXPECT_EQ(posts, 0);
}

TEST_F(LobbyHandOverTest, LobbyWithAnotherLoginKeepsItsSignInAndGetsNoMessage) {
  StartLobby();
  OpenBothSides();
  WriteLobbySide(lobbyBlock, "bob", 7, static_cast<DWORD>(lobby));
  const LobbyHandOver r = HandOverToLobby(block, AliceSignIn(), kOwnPid);
  EXPECT_FALSE(r.wroteSignIn);
  EXPECT_FALSE(r.sameLogin);
  EXPECT_FALSE(r.posted);
  CLoginShareBlock b(block.GetView());
  EXPECT_EQ(b.GetUserName(), "bob");
  EXPECT_EQ(b.GetPassword(), "bob-pw");
  EXPECT_EQ(b.GetSameLogin(), 0u);
  EXPECT_EQ(b.GetTerminalPid(), kOwnPid);
  EXPECT_EQ(b.GetPresencePid(), static_cast<DWORD>(lobby));
}

TEST_F(LobbyHandOverTest, TheSameLoginSetsTheFlagAndLobbyReceivesTheNotice) {
  StartLobby();
  OpenBothSides();
  WriteLobbySide(lobbyBlock, "alice", 3, static_cast<DWORD>(lobby));
  const LobbyHandOver r = HandOverToLobby(block, AliceSignIn(), kOwnPid);
  EXPECT_TRUE(r.sameLogin);
  EXPECT_TRUE(r.posted);
  CLoginShareBlock b(block.GetView());
  EXPECT_EQ(b.GetSameLogin(), 1u);
  EXPECT_EQ(b.GetTerminalPid(), kOwnPid);
  // The trailing newline makes the search match the whole report line, not a longer number
  // starting with 0.
  const std::string expected = "message " + std::to_string(WM_TERMINAL_NOTICE) + " 0 0\n";
  EXPECT_NE(WaitForReport(env.StubReport(), expected).find(expected), std::string::npos);
}

TEST_F(LobbyHandOverTest, ADeadLobbyPidCountsAsNoLobby) {
  OpenBothSides();
  // Same name and user id as in the matching-login test; only the dead pid differs, so the block
  // is treated like a new one and conference 0 becomes 1001.
  WriteLobbySide(lobbyBlock, "alice", 3, static_cast<DWORD>(DeadPid()));
  int posts = 0;
  const LobbyHandOver r = HandOverToLobby(block, AliceSignIn(), kOwnPid, nullptr, [&](DWORD) { return ++posts, true; });
  EXPECT_TRUE(r.wroteSignIn);
  EXPECT_FALSE(r.sameLogin);
  EXPECT_EQ(posts, 0);
  CLoginShareBlock b(block.GetView());
  EXPECT_EQ(b.GetConference(), 1001u);
  EXPECT_EQ(b.GetSameLogin(), 0u);
  EXPECT_EQ(b.GetTerminalPid(), kOwnPid);
}

}  // namespace
